-- basestation.lua: Wireshark dissector for the base station protocol, the
-- text messages between `basestation` (TCP port 1810) and its handsets.
--
-- Load it for one run:
--   tshark -X lua_script:tools/dissector/basestation.lua -r capture.pcapng
-- or for every run and the GUI: copy it into ~/.local/lib/wireshark/plugins/.
-- Filter name `basestation`; other ports through Decode As (TCP port).
--
-- Messages are read by the same rules as the project's codec
-- (protocol/field.cc, protocol/message.cc), so what is shown is what the
-- station (for requests) or a handset (for replies) reads, and expert info
-- marks every place where that differs from a well-formed message.
--
-- Reassembly: a message is complete once all its fields lie within the bytes
-- (the rule of completeMessageSize). An incomplete message at the end of a
-- segment waits for the next segment while more data may come, that is
-- unless the segment carries FIN or RST (seen when tshark builds a tree).
-- A reply from the station also ends an incomplete request: the station
-- read only what had arrived before it replied, so client bytes before a
-- reply are never joined with client bytes after it. If no later data comes
-- in that direction, or a reply ended the wait, TCP keeps the bytes as an
-- unfinished reassembly (joined with the next segment, which then skips
-- them); the first pass keeps them too, and later passes (tshark -2, the
-- GUI) show them in their own frame as they stand, the cut field with its
-- warning. A one-pass run cannot know what follows, so there they stay
-- "[TCP segment of a reassembled PDU]".
--
-- Pairing: per TCP conversation, the first unanswered request goes with the
-- next reply. Requests after the first message of a segment are not paired:
-- the station drops them unread (one receive is one request).

-- One copy at a time: with the package installed, Wireshark already loads
-- the copy in its plugin folder, and registering the protocol a second time
-- (say through -X lua_script:) is an error. The later copy steps aside.
if Dissector.get("basestation") then
  local here = debug.getinfo(1, "S").source:gsub("^@", "")
  io.stderr:write(here .. ": not loaded: a Base Station dissector is already loaded, " ..
                  "most likely the installed package's from Wireshark's plugin folder; " ..
                  "-X lua_script: is needed only without the package\n")
  return
end

local STATION_PORT = 1810
local NAME_CHARS = 29      -- Message::command keeps 29 characters
local ARGUMENT_CHARS = 21  -- Message::argument keeps 21
local ZERO = 48            -- '0': length characters and digits count from it

local KNOWN_NAMES = {}
for _, name in ipairs({ "CNX RQ", "CNX OK", "NET BUSY", "DECONN RQ", "DECONN OK", "CALL",
                        "ACCEPTED", "BUSY", "UNREACH", "END", "NYI", "SHUTDOWN" }) do
  KNOWN_NAMES[name] = true
end
local WITH_ARGUMENT = { CALL = true, ACCEPTED = true, BUSY = true, UNREACH = true, END = true }

local proto = Proto("basestation", "Base Station Protocol")

local pf = {
  direction = ProtoField.string("basestation.direction", "Direction"),
  name = ProtoField.string("basestation.name", "Name"),
  argument = ProtoField.string("basestation.argument", "Argument"),
  param1 = ProtoField.int32("basestation.param1", "Param1"),
  param2 = ProtoField.int32("basestation.param2", "Param2"),
  response_in = ProtoField.framenum("basestation.response_in", "Response in", base.NONE,
                                    frametype.RESPONSE),
  request_in = ProtoField.framenum("basestation.request_in", "Request in", base.NONE,
                                   frametype.REQUEST),
  time = ProtoField.relative_time("basestation.time", "Time since request"),
  field = ProtoField.none("basestation.field", "Field"),
  kind = ProtoField.char("basestation.field.kind", "Kind"),
  length_char = ProtoField.char("basestation.field.length_char", "Length character"),
  count = ProtoField.int32("basestation.field.count", "Count"),
  raw = ProtoField.bytes("basestation.field.raw", "Raw bytes"),
  text = ProtoField.string("basestation.field.text", "Text"),
  value = ProtoField.int32("basestation.field.value", "Value"),
}
proto.fields = pf

local ex = {
  count = ProtoExpert.new("basestation.count_not_positive", "Count at or below zero",
                          expert.group.MALFORMED, expert.severity.WARN),
  past_end = ProtoExpert.new("basestation.past_end", "Field runs past the end of the bytes",
                             expert.group.MALFORMED, expert.severity.WARN),
  cut = ProtoExpert.new("basestation.text_cut", "Text longer than the station keeps",
                        expert.group.PROTOCOL, expert.severity.WARN),
  nul = ProtoExpert.new("basestation.text_nul", "Text holds a NUL byte",
                        expert.group.PROTOCOL, expert.severity.WARN),
  kind = ProtoExpert.new("basestation.kind", "Unexpected field letter",
                         expert.group.PROTOCOL, expert.severity.WARN),
  digit = ProtoExpert.new("basestation.digit", "Digit outside '0'..'9'",
                          expert.group.PROTOCOL, expert.severity.NOTE),
  after_first = ProtoExpert.new("basestation.after_first", "Bytes after the first message",
                                expert.group.SEQUENCE, expert.severity.WARN),
  pieces = ProtoExpert.new("basestation.pieces", "Request in several segments",
                           expert.group.SEQUENCE, expert.severity.NOTE),
  unknown = ProtoExpert.new("basestation.unknown_name", "Unknown name",
                            expert.group.PROTOCOL, expert.severity.NOTE),
}
proto.experts = ex

local tcp_len_f = Field.new("tcp.len")
local tcp_fin_f = Field.new("tcp.flags.fin")
local tcp_rst_f = Field.new("tcp.flags.reset")

-- The innermost TCP layer's value of a field (tunnels may nest TCP), or nil:
-- tshark builds no tree, hence no fields, on its first pass.
local function last_value(field)
  local all = { field() }
  local info = all[#all]
  return info and info.value
end

---------------------------------------------------------------------------
-- Reading, as protocol/field.cc reads

-- The count a length character stands for: the byte is signed.
local function count_of(byte)
  if byte >= 128 then byte = byte - 256 end
  return byte - ZERO
end

-- Bytes a field takes by its length character (fieldSize).
local function field_size(tvb, at)
  local count = count_of(tvb(at + 1, 1):uint())
  return 2 + (count > 0 and count or 0)
end

-- Reads an S-field at `at` with `have` bytes left and room for `cap`
-- characters (getString). Returns a field record; `text` is what the reader
-- keeps, up to its first NUL as the C string ends there.
local function read_string(tvb, at, have, cap)
  local f = { kind = "S", at = at, taken = have < 2 and have or nil, text = "" }
  if have < 2 then return f end
  f.count = count_of(tvb(at + 1, 1):uint())
  f.size = field_size(tvb, at)
  f.taken = math.min(f.size, have)
  f.arrived = f.taken - 2
  local copied = math.min(f.arrived, cap)
  if copied > 0 then
    local bytes = tvb(at + 2, copied):raw()
    f.text = bytes:match("^[^%z]*")
    f.has_nul = #f.text < #bytes
  end
  f.cut = f.size - 2 > cap
  return f
end

-- Reads an I-field (getInt): digits least significant first, folded from the
-- most significant with 32-bit wrap-around; a negative count, or digits that
-- run past the bytes, read as 0.
local function read_int(tvb, at, have)
  local f = { kind = "I", at = at, taken = have < 2 and have or nil, value = 0 }
  if have < 2 then return f end
  f.count = count_of(tvb(at + 1, 1):uint())
  f.size = field_size(tvb, at)
  f.taken = math.min(f.size, have)
  f.arrived = f.taken - 2
  if f.count < 0 or f.size > have then return f end
  -- With count 0 the start digit is the length character itself ("I0" is 0).
  local acc = count_of(tvb(at + f.count + 1, 1):uint()) % 4294967296
  for k = f.count, 2, -1 do
    acc = (acc * 10 + count_of(tvb(at + k, 1):uint())) % 4294967296
  end
  f.value = acc >= 2147483648 and acc - 4294967296 or acc
  return f
end

-- Bytes the first message at `at` takes once all its fields lie within the
-- `size` bytes, else 0 (completeMessageSize).
local function complete_size(tvb, at, size)
  if size < 2 then return 0 end
  local used = field_size(tvb, at)
  if used > size then return 0 end
  local name = read_string(tvb, at, used, NAME_CHARS).text
  local following = (WITH_ARGUMENT[name] and 1 or 0) + 1 + (name ~= "CNX RQ" and 1 or 0)
  for _ = 1, following do
    if size - used < 2 then return 0 end
    used = used + field_size(tvb, at + used)
    if used > size then return 0 end
  end
  return used
end

-- Reads the message in the `size` bytes at `at` (decodeMessage).
local function read_message(tvb, at, size)
  local stop = at + size
  local m = { fields = {} }
  local function add(f, role)
    f.role = role
    m.fields[#m.fields + 1] = f
    return f
  end
  local pos = at
  local name = add(read_string(tvb, pos, stop - pos, NAME_CHARS), "name")
  m.name = name.text
  pos = pos + name.taken
  if WITH_ARGUMENT[m.name] then
    local argument = add(read_string(tvb, pos, stop - pos, ARGUMENT_CHARS), "argument")
    m.argument = argument.text
    pos = pos + argument.taken
  end
  local p1 = add(read_int(tvb, pos, stop - pos), "param1")
  m.param1 = p1.value
  pos = pos + p1.taken
  if m.name ~= "CNX RQ" then
    local p2 = add(read_int(tvb, pos, stop - pos), "param2")
    m.param2 = p2.value
  end
  return m
end

---------------------------------------------------------------------------
-- Pairing requests and replies (filled on the first pass, read on later ones)

local conversations = {}  -- conversation -> { pending = { request records }, next = index }
local links = {}          -- message key -> { partner frame, seconds between them }
local waits = {}          -- conversation and direction -> frame that asked for the next segment
local unfinished = {}     -- frame -> bytes still waiting for their next segment
local ended = {}          -- conversation -> bytes of a request a reply ended, to skip next
local skips = {}          -- frame -> bytes at its start that a reply ended before it

function proto.init()
  conversations, links, waits, unfinished, ended, skips = {}, {}, {}, {}, {}, {}
end

-- A message is known by its frame and how many messages that frame showed
-- before it: stable across passes, also where a later pass hands over fewer
-- bytes because TCP joined the frame's tail to a later segment.
local function message_key(frame, shown)
  return frame .. "#" .. shown
end

local function conversation_record(stream)
  local conv = conversations[stream]
  if not conv then
    conv = { pending = {}, next = 1 }
    conversations[stream] = conv
  end
  return conv
end

local function pair(pinfo, key, stream, is_request, pairable)
  if pinfo.visited or stream == nil then return end
  local conv = conversation_record(stream)
  if is_request then
    if pairable then conv.pending[#conv.pending + 1] = { key = key, frame = pinfo.number, ts = pinfo.abs_ts } end
    return
  end
  local request = conv.pending[conv.next]
  if not request then return end
  conv.next = conv.next + 1
  local seconds = pinfo.abs_ts - request.ts
  links[request.key] = { frame = pinfo.number, seconds = seconds }
  links[key] = { frame = request.frame, seconds = seconds }
end

local function nstime(seconds)
  local whole = math.floor(seconds)
  return NSTime.new(whole, math.floor((seconds - whole) * 1e9 + 0.5))
end

local function show_link(tree, key, is_request)
  local link = links[key]
  if not link then return end
  if is_request then
    tree:add(pf.response_in, link.frame):set_generated()
  else
    tree:add(pf.request_in, link.frame):set_generated()
    tree:add(pf.time, nstime(link.seconds)):set_generated()
  end
end

---------------------------------------------------------------------------
-- Showing a message

local function escape(text)
  return (text:gsub("[^%g ]", function(c) return string.format("\\x%02x", c:byte()) end))
end

local function summary(m)
  local parts = { m.name == "" and "(empty)" or escape(m.name) }
  if m.argument then parts[#parts + 1] = m.argument == "" and "(empty)" or escape(m.argument) end
  parts[#parts + 1] = tostring(m.param1)
  if m.param2 then parts[#parts + 1] = tostring(m.param2) end
  return table.concat(parts, " ")
end

local function add_field_experts(item, tvb, f, cap)
  if f.taken < 2 then
    item:add_proto_expert_info(ex.past_end, "The message ends before its " .. f.role ..
                               " field: it reads as " .. (f.kind == "S" and "empty" or "0"))
    return
  end
  local letter = tvb(f.at, 1):uint()
  if letter ~= string.byte(f.kind) then
    item:add_proto_expert_info(ex.kind, string.format(
      "Field letter 0x%02x where %s belongs: the station does not check it", letter, f.kind))
  end
  -- "S0" is how the empty text is written; the encoder never writes "I0".
  if f.count < 0 or (f.kind == "I" and f.count == 0) then
    item:add_proto_expert_info(ex.count, string.format(
      "Length character means count %d: the field takes 2 bytes and reads as %s",
      f.count, f.kind == "S" and "empty" or "0"))
  end
  if f.size > f.taken then
    item:add_proto_expert_info(ex.past_end, string.format(
      "Field runs past the end of the bytes: %d of %d bytes arrived, %s",
      f.taken, f.size, f.kind == "S" and "the text keeps what arrived" or "the integer reads 0"))
  end
  if f.kind == "S" and f.cut then
    item:add_proto_expert_info(ex.cut, string.format(
      "%d characters: the station keeps %d of the %s, the rest is cut",
      f.size - 2, cap, f.role))
  end
  if f.has_nul then
    item:add_proto_expert_info(ex.nul, "NUL byte in the text: it ends there for the station")
  end
end

local function add_digit_notes(item, tvb, f)
  if f.kind ~= "I" or f.taken < 2 or f.count < 1 or f.size > f.taken then return end
  -- The encoder writes a negative value's digits as "0" and the bytes below
  -- it; only a mix, or other bytes, is not its work.
  local negative = true
  for k = 2, f.count + 1 do
    local byte = tvb(f.at + k, 1):uint()
    if byte < ZERO - 9 or byte > ZERO then negative = false end
  end
  if negative then return end
  for k = 2, f.count + 1 do
    local byte = tvb(f.at + k, 1):uint()
    if byte < ZERO or byte > ZERO + 9 then
      item:add_proto_expert_info(ex.digit, string.format(
        "Digit byte 0x%02x is outside '0'..'9': it counts as %d", byte, count_of(byte)))
    end
  end
end

local function add_field(tree, tvb, f, cap)
  local label = string.format("%s-field (%s)", f.kind, f.role)
  local item
  if f.taken > 0 then
    item = tree:add(pf.field, tvb(f.at, f.taken)):set_text(label)
  else
    item = tree:add(pf.field, tvb(f.at, 0)):set_text(label .. ", missing")
  end
  if f.taken >= 1 then item:add(pf.kind, tvb(f.at, 1)) end
  if f.taken >= 2 then
    item:add(pf.length_char, tvb(f.at + 1, 1))
    item:add(pf.count, tvb(f.at + 1, 1), f.count)
    if f.arrived > 0 then item:add(pf.raw, tvb(f.at + 2, f.arrived)) end
  end
  local content = f.taken >= 2 and f.arrived > 0 and tvb(f.at + 2, f.arrived) or tvb(f.at, 0)
  if f.kind == "S" then
    item:add(pf.text, content, f.text):set_generated()
    item:append_text(": " .. (f.text == "" and "(empty)" or escape(f.text)))
  else
    item:add(pf.value, content, f.value):set_generated()
    item:append_text(": " .. f.value)
  end
  add_field_experts(item, tvb, f, cap)
  add_digit_notes(item, tvb, f)
end

local function add_message(tree, tvb, at, size, m, is_request)
  local range = size > 0 and tvb(at, size) or tvb(at, 0)
  local item = tree:add(proto, range, (is_request and "Request: " or "Reply: ") .. summary(m))
  item:add(pf.direction, is_request and "request" or "reply"):set_generated()
  local name_field = m.fields[1]
  local name_range = name_field.arrived and name_field.arrived > 0 and
                     tvb(name_field.at + 2, name_field.arrived) or range
  local name_item = item:add(pf.name, name_range, m.name)
  local reply_name = not is_request and m.name == ""  -- the station's empty reply
  if not KNOWN_NAMES[m.name] and not reply_name then
    name_item:add_proto_expert_info(ex.unknown, is_request and
      "Not a name of the protocol: the station answers it with the empty reply" or
      "Not a name of the protocol")
  end
  for i, f in ipairs(m.fields) do
    local content = f.taken and f.taken > 2 and tvb(f.at + 2, f.taken - 2) or tvb(f.at, 0)
    if f.role == "argument" then item:add(pf.argument, content, m.argument) end
    if f.role == "param1" then item:add(pf.param1, content, m.param1) end
    if f.role == "param2" then item:add(pf.param2, content, m.param2) end
  end
  local fields = item:add(pf.field, range):set_text("Wire fields")
  for _, f in ipairs(m.fields) do
    add_field(fields, tvb, f, f.role == "name" and NAME_CHARS or ARGUMENT_CHARS)
  end
  return item
end

---------------------------------------------------------------------------
-- The dissector

-- The station's port: the one this dissector was matched on (Decode As), else
-- the fixed one.
local function station_port(pinfo)
  local matched = pinfo.match_uint
  if matched and (matched == pinfo.src_port or matched == pinfo.dst_port) then return matched end
  return STATION_PORT
end

local function direction_key(stream, is_request)
  return tostring(stream) .. (is_request and ">" or "<")
end

-- Whether TCP may still bring the rest of an incomplete message: not once
-- the segment closes its side of the connection.
-- (Known only when tshark builds a tree; else the wait ends with the capture.)
local function more_may_come()
  return not (last_value(tcp_fin_f) or last_value(tcp_rst_f))
end

-- The first pass notes where a direction waits for more data; a later
-- segment in that direction ends the wait. A wait still open at the end of
-- the first pass never got its data: TCP keeps those bytes as an unfinished
-- reassembly and calls no dissector for them again, so they are kept here and
-- shown on later passes by the postdissector below.
local function note_data(pinfo, stream, is_request)
  if pinfo.visited or stream == nil then return end
  local key = direction_key(stream, is_request)
  local frame = waits[key]
  if frame and frame ~= pinfo.number then
    unfinished[frame] = nil
    waits[key] = nil
  end
end

local function note_wait(pinfo, tvb, at, stream, is_request, shown)
  if pinfo.visited or stream == nil then return end
  waits[direction_key(stream, is_request)] = pinfo.number
  unfinished[pinfo.number] = { bytes = tvb(at):bytes(), is_request = is_request, shown = shown,
                               ts = pinfo.abs_ts }
end

-- A reply ends the request still waiting for more bytes: the station
-- answered what it had received. Those bytes stay with their own frame
-- (shown there on later passes), are paired ahead of this reply, and the
-- next request segment, which TCP joins to them, skips them.
local function end_waiting_request(pinfo, stream)
  if pinfo.visited or stream == nil then return end
  local key = direction_key(stream, true)
  local frame = waits[key]
  if not frame then return end
  waits[key] = nil
  local kept = unfinished[frame]
  ended[stream] = kept.bytes:len()
  if kept.shown == 0 then
    local pending = conversation_record(stream).pending
    pending[#pending + 1] = { key = message_key(frame, 0), frame = frame, ts = kept.ts }
  end
end

-- Bytes at the start of this request segment's data that a reply already
-- ended (see end_waiting_request).
local function ended_bytes(pinfo, stream)
  if not pinfo.visited and stream ~= nil and ended[stream] then
    skips[pinfo.number] = ended[stream]
    ended[stream] = nil
  end
  return skips[pinfo.number] or 0
end

local function set_columns(pinfo, m, shown)
  if shown == 0 then
    pinfo.cols.protocol = "BASESTATION"
    pinfo.cols.info = summary(m)
  else
    pinfo.cols.info:append("; " .. summary(m))
  end
end

-- Shows the message of `size` bytes at `at`; `shown` messages came before it
-- in the same segment.
local function show_message(tvb, pinfo, tree, at, size, ctx, shown)
  local m = read_message(tvb, at, size)
  local item = add_message(tree, tvb, at, size, m, ctx.is_request)
  if ctx.is_request and shown > 0 then
    item:add_proto_expert_info(ex.after_first, "One receive is one request: a station that " ..
      "receives these together answers only the first")
  end
  if ctx.is_request and at < ctx.earlier then
    item:add_proto_expert_info(ex.pieces, "Request in several segments: the station answers " ..
      "what each receive returns, so pieces read on different turns are answered one by one")
  end
  local key = message_key(pinfo.number, shown)
  pair(pinfo, key, ctx.stream, ctx.is_request, shown == 0)
  show_link(item, key, ctx.is_request)
  set_columns(pinfo, m, shown)
end

-- The TCP conversation by its ends, the station's end last. Read from pinfo
-- because tcp.stream is not there on tshark's first pass, where pairing is
-- done; a port reused for a new connection therefore continues the old one.
local function conversation(pinfo, is_request)
  local client, station = { pinfo.src, pinfo.src_port }, { pinfo.dst, pinfo.dst_port }
  if not is_request then client, station = station, client end
  return string.format("%s:%d-%s:%d", tostring(client[1]), client[2],
                       tostring(station[1]), station[2])
end

local function context(pinfo, tvb, is_request)
  -- Bytes before this segment's own payload came from earlier segments.
  local payload = last_value(tcp_len_f) or tvb:len()
  return { is_request = is_request, stream = conversation(pinfo, is_request),
           earlier = tvb:len() - payload }
end

function proto.dissector(tvb, pinfo, tree)
  local total = tvb:len()
  if total == 0 then return 0 end
  local ctx = context(pinfo, tvb, pinfo.dst_port == station_port(pinfo))
  note_data(pinfo, ctx.stream, ctx.is_request)
  local at, shown = 0, 0
  if ctx.is_request then
    at = math.min(ended_bytes(pinfo, ctx.stream), total)
  else
    end_waiting_request(pinfo, ctx.stream)
  end
  while at < total do
    local size = complete_size(tvb, at, total - at)
    if size == 0 then
      if more_may_come() then
        note_wait(pinfo, tvb, at, ctx.stream, ctx.is_request, shown)
        pinfo.desegment_offset = at
        pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
        return total  -- all taken: TCP keeps the rest for the next segment
      end
      size = total - at  -- shown as it stands, the cut field with its warning
    end
    show_message(tvb, pinfo, tree, at, size, ctx, shown)
    shown = shown + 1
    at = at + size
  end
  return at
end

DissectorTable.get("tcp.port"):add(STATION_PORT, proto)

-- Messages whose stream ended before they were complete (see note_data).
local unfinished_proto = Proto("basestation_unfinished",
                               "Base Station message left unfinished")

function unfinished_proto.dissector(tvb, pinfo, tree)
  local kept = pinfo.visited and unfinished[pinfo.number]
  if not kept then return end
  local data = kept.bytes:tvb("Unfinished message")
  local ctx = context(pinfo, data, kept.is_request)
  show_message(data, pinfo, tree, 0, data:len(), ctx, kept.shown)
end

register_postdissector(unfinished_proto)
