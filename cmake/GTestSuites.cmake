# One ctest entry per GoogleTest suite instead of one per test: every entry is a process,
# and under the sanitizers a process start costs about as much as a small suite's tests.
# The suites are listed after each link (as gtest_discover_tests does), so a suite added
# later is registered without a line here.
#
# yorukana_gtest_suites(TARGET [SPLIT suite...] [PROPERTIES prop value...])
#   SPLIT: suites whose tests are each slow enough to deserve an entry of their own, so
#   that the two cores share them; their entries are scheduled first.
#   SLOW: suites kept whole that still take long; scheduled before the quick ones, so that
#   no long entry starts last and runs alone at the end.
function(yorukana_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SPLIT;SLOW;PROPERTIES")
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(list_script "${CMAKE_CURRENT_BINARY_DIR}/${target}_list_suites.cmake")
  file(WRITE "${list_script}" "cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND \"\${program}\" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR \"\${program} --gtest_list_tests failed (\${rc}): \${errors}\")
endif()
set(split \"${arg_SPLIT}\")
set(slow \"${arg_SLOW}\")
set(properties \"${arg_PROPERTIES}\")
set(props \"\")
foreach(p IN LISTS properties)
  string(APPEND props \" [==[\${p}]==]\")
endforeach()
string(REPLACE \";\" \"\\\\;\" listing \"\${listing}\")
string(REPLACE \"\\n\" \";\" lines \"\${listing}\")
set(out \"\")
set(suite \"\")
foreach(line IN LISTS lines)
  string(REGEX REPLACE \" *#.*\" \"\" line \"\${line}\")
  if(line MATCHES \"^([^ ].*)\\\\.$\")
    set(suite \"\${CMAKE_MATCH_1}\")
    if(NOT suite IN_LIST split)
      string(APPEND out \"add_test([=[\${suite}]=] [=[\${program}]=] [=[--gtest_filter=\${suite}.*]=])\\n\")
      set(cost \"\")
      if(suite IN_LIST slow)
        set(cost \" COST 500\")
      endif()
      string(APPEND out \"set_tests_properties([=[\${suite}]=] PROPERTIES\${cost}\${props})\\n\")
    endif()
  elseif(line MATCHES \"^  ([^ ]+)$\" AND suite IN_LIST split)
    set(name \"\${suite}.\${CMAKE_MATCH_1}\")
    string(APPEND out \"add_test([=[\${name}]=] [=[\${program}]=] [=[--gtest_filter=\${name}]=])\\n\")
    string(APPEND out \"set_tests_properties([=[\${name}]=] PROPERTIES COST 1000\${props})\\n\")
  endif()
endforeach()
file(WRITE \"\${ctest_file}\" \"\${out}\")
")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -D "program=$<TARGET_FILE:${target}>" -D "ctest_file=${ctest_file}"
            -P "${list_script}"
    VERBATIM)
  # Before the first build there is no list yet: say so instead of running nothing.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake")
  file(WRITE "${include_file}" "if(EXISTS [==[${ctest_file}]==])
  include([==[${ctest_file}]==])
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
