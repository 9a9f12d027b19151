# cmake -DCHANGE=field|parameter -DSOURCE=DIR -DDESTINATION=DIR -P plant.cmake:
# copies the public headers (SOURCE/include/basestation) and the library's
# codec.cc from the library's folder SOURCE into DESTINATION with one
# incompatible change planted:
#   field: the message's param1 becomes unsigned (same size and place,
#     another type);
#   parameter: basestation_fields takes a second parameter.
# A replacement that finds nothing to change fails, so a plant cannot vanish.
function(plant file from to)
  file(READ "${file}" text)
  string(REPLACE "${from}" "${to}" planted "${text}")
  if(planted STREQUAL text)
    message(FATAL_ERROR "${file} has no \"${from}\" to change: plant another change")
  endif()
  file(WRITE "${file}" "${planted}")
endfunction()

file(REMOVE_RECURSE "${DESTINATION}")
file(COPY "${SOURCE}/include/basestation" DESTINATION "${DESTINATION}/include")
file(COPY "${SOURCE}/codec.cc" DESTINATION "${DESTINATION}")
set(header "${DESTINATION}/include/basestation/codec.h")
if(CHANGE STREQUAL "field")
  plant("${header}" "  int32_t param1;" "  uint32_t param1;")
elseif(CHANGE STREQUAL "parameter")
  plant("${header}" "basestation_fields(const char *name);" "basestation_fields(const char *name, int flags);")
  plant("${DESTINATION}/codec.cc" "basestation_fields(const char* name)" "basestation_fields(const char* name, int)")
else()
  message(FATAL_ERROR "CHANGE must be field or parameter, not \"${CHANGE}\"")
endif()
