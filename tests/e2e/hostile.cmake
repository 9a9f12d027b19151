# Hostile-input scenarios: malformed and oversized requests, resets and one
# client too many. Each runs in a namespace of its own, so they run at once.
set(hostile_scenarios fields counts sizes reset_pending eleven_clients)
foreach(scenario IN LISTS hostile_scenarios)
  add_e2e_test(hostile.${scenario} ${CMAKE_CURRENT_LIST_DIR}/hostile_e2e.py ${scenario})
endforeach()
