# The bench's report and chart, and the peer libraries it times. Each peer is optional: found, it
# is built in and timed; not found, the report says so. benchpeers holds the peers built in, so
# that their tests link them without the command.

# benchreport also holds the sampling, and what the report shares with the other commands:
# options, output files, the statistics and the JSON reader, so that tests link them alone.
set(_cli ${PROJECT_SOURCE_DIR}/cli)
add_library(benchreport STATIC ${_cli}/report.cpp ${_cli}/chart.cpp ${_cli}/stats.cpp ${_cli}/noise.cpp
  ${_cli}/json.cpp ${_cli}/options.cpp ${_cli}/output.cpp ${_cli}/signals.cpp ${_cli}/bench_run.cpp
  ${_cli}/bench/row.cpp ${_cli}/bench/tables.cpp ${_cli}/bench/exports.cpp)
target_link_libraries(benchreport PUBLIC rotcore clitext)
add_library(benchpeers STATIC ${_cli}/peers.cpp)
target_link_libraries(benchpeers PUBLIC rotcore benchreport)

# OpenCV: its CMake package where installed (libopencv-dev); Debian's libopencv-imgproc-dev alone
# ships only the headers and libraries, so look for those next.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_include_directories(benchpeers SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(benchpeers PRIVATE opencv_core opencv_imgproc)
  set(ROTBENCH_OPENCV_VERSION ${OpenCV_VERSION})
else()
  find_path(OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_CORE_LIBRARY opencv_core)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
  if(OPENCV_INCLUDE_DIR AND OPENCV_CORE_LIBRARY AND OPENCV_IMGPROC_LIBRARY)
    target_include_directories(benchpeers SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
    target_link_libraries(benchpeers PRIVATE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
    file(STRINGS "${OPENCV_INCLUDE_DIR}/opencv2/core/version.hpp" _cv_parts
         REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) ")
    string(REGEX REPLACE "[^;]* ([0-9]+);[^;]* ([0-9]+);[^;]* ([0-9]+)" "\\1.\\2.\\3" ROTBENCH_OPENCV_VERSION "${_cv_parts}")
  endif()
endif()
if(ROTBENCH_OPENCV_VERSION)
  target_compile_definitions(benchpeers PRIVATE ROTBENCH_HAVE_OPENCV)
  message(STATUS "bench peer OpenCV: found ${ROTBENCH_OPENCV_VERSION}")
else()
  message(STATUS "bench peer OpenCV: not found (install libopencv-imgproc-dev to compare with it)")
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(PIXMAN_FOUND)
  target_compile_definitions(benchpeers PRIVATE ROTBENCH_HAVE_PIXMAN)
  target_link_libraries(benchpeers PRIVATE PkgConfig::PIXMAN)
  message(STATUS "bench peer pixman: found ${PIXMAN_VERSION}")
else()
  message(STATUS "bench peer pixman: not found (install libpixman-1-dev to compare with it)")
endif()

# Halide: Debian's libhalide14-0-dev installs its CMake package (and LLVM 14's, which it needs).
find_package(Halide QUIET)
if(Halide_FOUND)
  set(ROTBENCH_HALIDE_VERSION ${Halide_VERSION})
  target_compile_definitions(benchpeers PRIVATE ROTBENCH_HAVE_HALIDE ROTBENCH_HALIDE_VERSION="${Halide_VERSION}")
  target_link_libraries(benchpeers PRIVATE Halide::Halide)
  message(STATUS "bench peer Halide: found ${Halide_VERSION}")
else()
  message(STATUS "bench peer Halide: not found (install libhalide14-0-dev to compare with it)")
endif()
