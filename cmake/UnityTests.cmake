# With LW_UNITY_TESTS each test program compiles its sources in batches of eight, one unit per batch: the
# test headers and GoogleTest's code are then compiled once per batch, not once per source. A source
# whose unnamed namespace or file-level names clash with a batch mate's (a batch is one unit) is
# compiled on its own: it is listed here with its program.
set(LW_UNITY_ALONE
  qxmosa_image_tests Lib/QXMosaImage/tests/decoder_test.cpp
  qxmosa_image_tests Lib/QXMosaImage/tests/png_loader_test.cpp
  qxmosa_image_tests Lib/QXMosaImage/tests/tiff_loader_test.cpp
  kprint_test SpoolerApp/KPrint/tests/savedlist_test.cpp
  kprint_process_test SpoolerApp/KPrint/tests/window_test.cpp
  knpp_test VireoPrinterProcess/tests/channel_test.cpp
  knpp_test VireoPrinterProcess/tests/knpp_commands_test.cpp
  bundle_threads_tests renderplugin/bundle/tests/bundle_job_threads_test.cpp
  tnk_binarize_tests tonelib/binarize/tests/tnk_binarize_test.cpp
  tnk_binarize_tests tonelib/binarize/tests/tnk_hybrid_ed_test.cpp
  htif_tests tonelib/front/tests/htif_kernelrows_test.cpp
  htif_tests tonelib/front/tests/htif_linepath_test.cpp
  htif_tests tonelib/front/tests/htif_mctpdirect_test.cpp
  tonelib_tests tonelib/tests/tnk_allocation_test.cpp
  tonelib_tests tonelib/tests/tnk_binarize_driver_test.cpp
  tonelib_tests tonelib/tests/tnk_binarize_mctp_test.cpp
  tonelib_tests tonelib/tests/tnk_colorcvt_test.cpp
  tonelib_tests tonelib/tests/tnk_colorkernels_test.cpp
  tonelib_tests tonelib/tests/tnk_device_slut_test.cpp
  tonelib_tests tonelib/tests/tnk_engine_api_test.cpp
  tonelib_tests tonelib/tests/tnk_htdata_test.cpp
  tonelib_tests tonelib/tests/tnk_lutgray_test.cpp
  tonelib_tests tonelib/tests/tnk_patterndither_kernels_test.cpp
  tonelib_tests tonelib/tests/tnk_trace_test.cpp
  weavelib_tests weavelib/tests/controller_test.cpp
  weavelib_tests weavelib/tests/core_test.cpp
  weavelib_tests weavelib/tests/footer_test.cpp
  weavelib_tests weavelib/tests/functions_test.cpp
  weavelib_tests weavelib/tests/headswitch_test.cpp
  weavelib_tests weavelib/tests/kit_test.cpp
  weavelib_tests weavelib/tests/passweave_faults_test.cpp
  weavelib_tests weavelib/tests/splithead_test.cpp
  weavelib_tests weavelib/tests/transport_weave_test.cpp)

function(lw_unity_alone)
  set(pairs ${LW_UNITY_ALONE})
  while(pairs)
    list(POP_FRONT pairs target file)
    if(TARGET ${target})
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${file} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endwhile()
endfunction()
lw_unity_alone()
