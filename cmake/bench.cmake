# The bench's report and chart, and the peer libraries it times. Each peer is optional: found, it
# is built in and timed; not found, the report says so. What was found is carried by benchpeers.

add_library(benchreport STATIC ${PROJECT_SOURCE_DIR}/cli/report.cpp ${PROJECT_SOURCE_DIR}/cli/chart.cpp)
target_link_libraries(benchreport PUBLIC rotcore)

add_library(benchpeers INTERFACE)

# OpenCV: its CMake package where installed (libopencv-dev); Debian's libopencv-imgproc-dev alone
# ships only the headers and libraries, so look for those next.
find_package(OpenCV QUIET COMPONENTS core imgproc)
if(OpenCV_FOUND)
  target_include_directories(benchpeers SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
  target_link_libraries(benchpeers INTERFACE opencv_core opencv_imgproc)
  set(ROTBENCH_OPENCV_VERSION ${OpenCV_VERSION})
else()
  find_path(OPENCV_INCLUDE_DIR opencv2/imgproc.hpp PATH_SUFFIXES opencv4)
  find_library(OPENCV_CORE_LIBRARY opencv_core)
  find_library(OPENCV_IMGPROC_LIBRARY opencv_imgproc)
  if(OPENCV_INCLUDE_DIR AND OPENCV_CORE_LIBRARY AND OPENCV_IMGPROC_LIBRARY)
    target_include_directories(benchpeers SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
    target_link_libraries(benchpeers INTERFACE ${OPENCV_IMGPROC_LIBRARY} ${OPENCV_CORE_LIBRARY})
    file(STRINGS "${OPENCV_INCLUDE_DIR}/opencv2/core/version.hpp" _cv_parts
         REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) ")
    string(REGEX REPLACE "[^;]* ([0-9]+);[^;]* ([0-9]+);[^;]* ([0-9]+)" "\\1.\\2.\\3" ROTBENCH_OPENCV_VERSION "${_cv_parts}")
  endif()
endif()
if(ROTBENCH_OPENCV_VERSION)
  target_compile_definitions(benchpeers INTERFACE ROTBENCH_HAVE_OPENCV)
  message(STATUS "bench peer OpenCV: found ${ROTBENCH_OPENCV_VERSION}")
else()
  message(STATUS "bench peer OpenCV: not found (install libopencv-imgproc-dev to compare with it)")
endif()

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(PIXMAN_FOUND)
  target_compile_definitions(benchpeers INTERFACE ROTBENCH_HAVE_PIXMAN)
  target_link_libraries(benchpeers INTERFACE PkgConfig::PIXMAN)
  message(STATUS "bench peer pixman: found ${PIXMAN_VERSION}")
else()
  message(STATUS "bench peer pixman: not found (install libpixman-1-dev to compare with it)")
endif()
