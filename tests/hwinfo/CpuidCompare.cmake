# The processor's instruction sets read under Wine against the host's reading.
add_test(NAME hwinfo_cpuid_compare
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cpuid_compare.sh ${VELMORA_RUN_GTEST}
          $<TARGET_FILE:hwinfo_tests> ${CMAKE_CURRENT_BINARY_DIR}/cpuid_compare)
set_tests_properties(hwinfo_cpuid_compare PROPERTIES TIMEOUT 120)
# The dump for the host's table runs only through cpuid_compare.sh above.
set_property(TEST hwinfo_tests APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-CpuidFeatures.DumpForHostComparison")
