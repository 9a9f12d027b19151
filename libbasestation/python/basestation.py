"""libbasestation from Python, through ctypes: the codec, a handset's
session (blocking, or stepped from an event loop) and the station's rules,
as the C library has them (docs/library.md, man 3). A failure raises Error,
which carries the library's status code and its text."""
import ctypes
import sys

__all__ = ["Error", "Message", "Session", "decode", "encode", "fields", "is_protocol_name",
           "read_request", "station_reply", "strerror", "version"]

_lib = ctypes.CDLL("libbasestation-1.dll" if sys.platform == "win32" else "libbasestation.so.1")

OK, NEED_MORE, IN_PROGRESS = 0, 1, 2
FIELD_ARGUMENT, FIELD_PARAM2 = 1, 2
WANT_READ, WANT_WRITE = 1, 2
WIRE_MAX = 78


class _Record(ctypes.Structure):
    _fields_ = [("command", ctypes.c_char * 30), ("argument", ctypes.c_char * 22),
                ("param1", ctypes.c_int32), ("param2", ctypes.c_int32)]


_Size = ctypes.c_size_t
_Record_p = ctypes.POINTER(_Record)
for _name, _restype, _argtypes in [
        ("version", ctypes.c_char_p, []),
        ("strerror", ctypes.c_char_p, [ctypes.c_int]),
        ("fields", ctypes.c_uint, [ctypes.c_char_p]),
        ("is_protocol_name", ctypes.c_int, [ctypes.c_char_p]),
        ("message_set", ctypes.c_int, [_Record_p, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_int32, ctypes.c_int32]),
        ("encode", ctypes.c_int, [_Record_p, ctypes.c_char_p, _Size, ctypes.POINTER(_Size)]),
        ("decode", ctypes.c_int, [ctypes.c_char_p, _Size, _Record_p, ctypes.POINTER(_Size)]),
        ("read_request", ctypes.c_int, [ctypes.c_char_p, _Size, _Record_p]),
        ("station_reply", ctypes.c_int, [_Record_p, _Record_p]),
        ("session_new", ctypes.c_int, [ctypes.POINTER(ctypes.c_void_p)]),
        ("session_free", None, [ctypes.c_void_p]),
        ("session_set_reply_timeout", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        ("session_connect", ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                           ctypes.c_int]),
        ("session_request", ctypes.c_int, [ctypes.c_void_p, _Record_p, _Record_p]),
        ("session_close", None, [ctypes.c_void_p]),
        ("session_start_connect", ctypes.c_int, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                                 ctypes.c_int]),
        ("session_start_request", ctypes.c_int, [ctypes.c_void_p, _Record_p]),
        ("session_step", ctypes.c_int, [ctypes.c_void_p, _Record_p]),
        ("session_socket", ctypes.c_ssize_t, [ctypes.c_void_p]),
        ("session_wants", ctypes.c_int, [ctypes.c_void_p]),
        ("session_wait_ms", ctypes.c_int, [ctypes.c_void_p]),
        ("session_received", _Size, [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p),
                                     ctypes.POINTER(_Size)]),
        ("session_unasked", ctypes.c_uint64, [ctypes.c_void_p]),
        ("session_os_error", ctypes.c_int, [ctypes.c_void_p])]:
    _function = getattr(_lib, "basestation_" + _name)
    _function.restype, _function.argtypes = _restype, _argtypes


class Error(Exception):
    """A failure of the library: `status` is its code, str() its text."""

    def __init__(self, status):
        super().__init__(strerror(status))
        self.status = status


def _check(status):
    if status < 0:
        raise Error(status)
    return status


def _text(value):
    return value if isinstance(value, bytes) else value.encode("latin-1")


def version():
    """The version of the library that runs, as "1.0.0"."""
    return _lib.basestation_version().decode()


def strerror(status):
    return _lib.basestation_strerror(status).decode()


def fields(name):
    """Which fields besides the name and param1 a message named `name`
    carries: a mask of FIELD_ARGUMENT and FIELD_PARAM2."""
    return _lib.basestation_fields(_text(name))


def is_protocol_name(name):
    return bool(_lib.basestation_is_protocol_name(_text(name)))


class Message:
    """A protocol message: command, argument (texts), param1, param2."""

    def __init__(self, command, argument="", param1=0, param2=0):
        self._record = _Record()
        _check(_lib.basestation_message_set(self._record, _text(command), _text(argument),
                                            param1, param2))

    @classmethod
    def _of(cls, record):
        message = cls.__new__(cls)
        message._record = record
        return message

    command = property(lambda self: self._record.command.decode("latin-1"))
    argument = property(lambda self: self._record.argument.decode("latin-1"))
    param1 = property(lambda self: self._record.param1)
    param2 = property(lambda self: self._record.param2)

    def __str__(self):
        """The message in the protocol's words: the name, the number when the
        name carries one, the two integers ("CNX OK 0 6796")."""
        words = [self.command]
        if fields(self._record.command) & FIELD_ARGUMENT:
            words.append(self.argument)
        return " ".join(words + [str(self.param1), str(self.param2)])

    def __repr__(self):
        return "Message(%r, %r, %d, %d)" % (self.command, self.argument, self.param1,
                                            self.param2)


def encode(message):
    """The wire bytes of `message`."""
    out, length = ctypes.create_string_buffer(WIRE_MAX), _Size()
    _check(_lib.basestation_encode(message._record, out, WIRE_MAX, ctypes.byref(length)))
    return out.raw[:length.value]


def decode(data):
    """(message, bytes it took) of the message at the start of `data`, or
    None while it is not whole; Error when it cannot be a message."""
    record, used = _Record(), _Size()
    if _check(_lib.basestation_decode(data, len(data), record, ctypes.byref(used))) == NEED_MORE:
        return None
    return Message._of(record), used.value


def read_request(data):
    """`data` read as the station reads one receive: always a message."""
    record = _Record()
    _check(_lib.basestation_read_request(data, len(data), record))
    return Message._of(record)


def station_reply(request):
    """The one reply a station gives `request`."""
    record = _Record()
    _check(_lib.basestation_station_reply(request._record, record))
    return Message._of(record)


class Session:
    """A handset's session with a station; a context manager that closes and
    frees it. The non-blocking form: start_connect or start_request, then
    wait on fileno() for wants() (WANT_READ, WANT_WRITE) at most wait_ms(),
    and step() until it returns OK (with the reply, for a request)."""

    def __init__(self):
        self._session = ctypes.c_void_p()
        self._connecting = False
        _check(_lib.basestation_session_new(ctypes.byref(self._session)))

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.free()

    def free(self):
        if self._session:
            _lib.basestation_session_free(self._session)
            self._session = ctypes.c_void_p()

    def set_reply_timeout(self, milliseconds):
        _check(_lib.basestation_session_set_reply_timeout(self._session, milliseconds))

    def connect(self, host, port, timeout_ms=0):
        _check(_lib.basestation_session_connect(self._session, _text(host), port, timeout_ms))

    def request(self, message):
        """Sends `message`, waits for its whole reply and returns it."""
        record = _Record()
        _check(_lib.basestation_session_request(self._session, message._record, record))
        return Message._of(record)

    def close(self):
        _lib.basestation_session_close(self._session)

    def start_connect(self, host, port, timeout_ms=0):
        """IN_PROGRESS, or OK when connected at once."""
        self._connecting = False
        status = _check(_lib.basestation_session_start_connect(self._session, _text(host), port,
                                                               timeout_ms))
        self._connecting = status == IN_PROGRESS
        return status

    def start_request(self, message):
        return _check(_lib.basestation_session_start_request(self._session, message._record))

    def step(self):
        """IN_PROGRESS while under way; then OK for a connect, or the reply
        (a Message) for a request."""
        record = _Record()
        connecting, self._connecting = self._connecting, False
        status = _check(_lib.basestation_session_step(self._session, record))
        if status == IN_PROGRESS:
            self._connecting = connecting
            return status
        return status if connecting else Message._of(record)

    def fileno(self):
        return _lib.basestation_session_socket(self._session)

    def wants(self):
        return _lib.basestation_session_wants(self._session)

    def wait_ms(self):
        return _lib.basestation_session_wait_ms(self._session)

    def received(self):
        """(the bytes the last request's receives brought, how many of them
        are its reply: 0 while it is not whole)."""
        data, reply_size = ctypes.c_char_p(), _Size()
        size = _lib.basestation_session_received(self._session, ctypes.byref(data),
                                                 ctypes.byref(reply_size))
        return ctypes.string_at(data, size) if size else b"", reply_size.value

    def unasked(self):
        """Bytes received that no request asked for, all told."""
        return _lib.basestation_session_unasked(self._session)

    def os_error(self):
        return _lib.basestation_session_os_error(self._session)
