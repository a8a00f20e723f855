# Read by ctest in the main build trees: the fuzz targets' entries join the run when
# YORUKANA_FUZZ_TREE names the tree scripts/fuzz.sh built them in (test.sh sets it).
if(DEFINED ENV{YORUKANA_FUZZ_TREE} AND EXISTS "$ENV{YORUKANA_FUZZ_TREE}/tests/fuzz/CTestTestfile.cmake")
  include("$ENV{YORUKANA_FUZZ_TREE}/tests/fuzz/CTestTestfile.cmake")
endif()
