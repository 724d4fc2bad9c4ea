# The target lw_module builds the programs, bundles, libraries and model data of the module
# directory and the tools' programs, and nothing of the tests: no test program, test source, fuzz
# target, test double or stand-in bundle. Reads the build's own command list for the target.
# cmake -DNINJA=<ninja> -DBUILD=<build folder> -P module_target_test.cmake
execute_process(COMMAND ${NINJA} -C ${BUILD} -t commands lw_module
  OUTPUT_VARIABLE commands RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ninja -t commands lw_module failed: ${failed}")
endif()
set(errors "")
foreach(output "module/KNIP" "module/KNPP" "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler"
    "QXRN_KG03R.plugin/Contents/MacOS/QXRN_VI03R" "module/03R/libQXRN_DU17V.so" "module/03R/libQXRN_WL04R.so"
    "WIO/WIOP.plugin/Contents/MacOS/WIOP" "tools/prndump/prndump" "tools/virtual_printer"
    "tools/passweave/passweave" "tools/tdffdump/tdffdump" "tools/tonedump/tonedump" "tools/tonekernel/tonekernel")
  string(FIND "${commands}" "${output}" at)
  if(at LESS 0)
    string(APPEND errors "  ${output} is not built\n")
  endif()
endforeach()
if(NOT commands MATCHES "modelkit[^\n]*samples/models/03R.json")
  string(APPEND errors "  the sample model data are not written\n")
endif()
foreach(pattern "_tests?\\.cpp" "/tests/" "-o [^ ]*_tests?( |$)" "_fuzz" "testdoubles" "test-bundles"
    "knpp-fake" "spooler-standin" "zdr-standin")
  if(commands MATCHES "[^\n]*${pattern}[^\n]*")
    string(APPEND errors "  builds test parts: ${CMAKE_MATCH_0}\n")
  endif()
endforeach()
if(errors)
  message(FATAL_ERROR "lw_module:\n${errors}")
endif()
