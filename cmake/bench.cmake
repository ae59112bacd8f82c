# rotbench-cli bench: the sources, the build facts the report prints, and the peer libraries.
# Each peer is optional: found, it is built in and timed; not found, the report says so.

add_library(benchreport STATIC cli/report.cpp cli/chart.cpp)
target_link_libraries(benchreport PUBLIC rotcore clitext)
target_sources(rotbench-cli PRIVATE cli/bench.cpp cli/bench_run.cpp cli/machine.cpp cli/peers.cpp)
target_link_libraries(rotbench-cli PRIVATE benchreport)

# The flags the library and the companion are compiled with, in the compiler's order.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _bench_type)
get_directory_property(_bench_options COMPILE_OPTIONS)
list(JOIN _bench_options " " _bench_options)
string(REGEX REPLACE " +" " " _bench_flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_bench_type}} ${_bench_options}")
string(STRIP "${_bench_flags}" _bench_flags)
target_compile_definitions(rotbench-cli PRIVATE
  ROTBENCH_COMPILER="${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}"
  ROTBENCH_BUILD_TYPE="${CMAKE_BUILD_TYPE}"
  ROTBENCH_FLAGS="${_bench_flags}")

# OpenCV: its CMake package where installed (libopencv-dev); Debian's libopencv-imgproc-dev alone
# ships only the headers and libraries, so look for those next.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_include_directories(rotbench-cli SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(rotbench-cli PRIVATE opencv_core opencv_imgproc)
  set(ROTBENCH_OPENCV_VERSION ${OpenCV_VERSION})
else()
  find_path(OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_CORE_LIBRARY opencv_core)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
  if(OPENCV_INCLUDE_DIR AND OPENCV_CORE_LIBRARY AND OPENCV_IMGPROC_LIBRARY)
    target_include_directories(rotbench-cli SYSTEM PRIVATE ${OPENCV_INCLUDE_DIR})
    target_link_libraries(rotbench-cli PRIVATE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
    file(STRINGS "${OPENCV_INCLUDE_DIR}/opencv2/core/version.hpp" _cv_parts
         REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) ")
    string(REGEX REPLACE "[^;]* ([0-9]+);[^;]* ([0-9]+);[^;]* ([0-9]+)" "\\1.\\2.\\3" ROTBENCH_OPENCV_VERSION "${_cv_parts}")
  endif()
endif()
if(ROTBENCH_OPENCV_VERSION)
  target_compile_definitions(rotbench-cli PRIVATE ROTBENCH_HAVE_OPENCV)
  message(STATUS "bench peer OpenCV: found ${ROTBENCH_OPENCV_VERSION}")
else()
  message(STATUS "bench peer OpenCV: not found (install libopencv-imgproc-dev to compare with it)")
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(PIXMAN_FOUND)
  target_compile_definitions(rotbench-cli PRIVATE ROTBENCH_HAVE_PIXMAN)
  target_link_libraries(rotbench-cli PRIVATE PkgConfig::PIXMAN)
  message(STATUS "bench peer pixman: found ${PIXMAN_VERSION}")
else()
  message(STATUS "bench peer pixman: not found (install libpixman-1-dev to compare with it)")
endif()
