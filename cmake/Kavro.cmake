# Build helpers shared by every folder: the component libraries, the engine
# archive and shared library, and the test, fuzz and benchmark registrations.

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)

if(NOT DEFINED ENV{JAVA_HOME} AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
endif()
find_package(JNI REQUIRED)

find_library(ANDROID_LOG_LIB log PATHS /usr/lib/x86_64-linux-gnu/android NO_DEFAULT_PATH REQUIRED)
find_path(ANDROID_LOG_INCLUDE android/log.h PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)
get_filename_component(ANDROID_LIB_DIR ${ANDROID_LOG_LIB} DIRECTORY)

# Debug sections compressed at link time: a test program links the whole
# engine, and some 300 of them with plain debug data fill gigabytes.
add_link_options(-Wl,--compress-debug-sections=zlib)

# Flags every engine, test and tool target carries.
add_library(kavro_flags INTERFACE)
target_include_directories(kavro_flags INTERFACE ${CMAKE_SOURCE_DIR} ${ANDROID_LOG_INCLUDE} ${JNI_INCLUDE_DIRS})
target_compile_options(kavro_flags INTERFACE -Wall -Wextra -fvisibility=hidden -fvisibility-inlines-hidden)
if(KAVRO_WERROR)
  target_compile_options(kavro_flags INTERFACE -Werror)
endif()
if(KAVRO_CHECKS)
  target_compile_definitions(kavro_flags INTERFACE KAVRO_CHECKS=1)
endif()

if(KAVRO_SANITIZE)
  set(KAVRO_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${KAVRO_SAN_FLAGS})
  add_link_options(${KAVRO_SAN_FLAGS})
  add_compile_definitions(KAVRO_SANITIZED=1)
elseif(KAVRO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(KAVRO_SANITIZED=1 KAVRO_TSAN=1)
endif()
if(KAVRO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KAVRO_FUZZ needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Everything the engine links against.
add_library(kavro_deps INTERFACE)
target_link_libraries(kavro_deps INTERFACE ZLIB::ZLIB JPEG::JPEG PkgConfig::EGL PkgConfig::GLES2
  ${ANDROID_LOG_LIB} Threads::Threads ${CMAKE_DL_LIBS} m)
target_link_options(kavro_deps INTERFACE -Wl,-rpath,${ANDROID_LIB_DIR})

include(KavroLayers)

# Links target with the library folders named (and, through them, what they
# depend on), and nothing else of the engine.
function(kavro_link_closure target)
  foreach(folder ${ARGN})
    kavro_library_name(${folder} n)
    if(NOT TARGET ${n})
      message(FATAL_ERROR "${target}: ${folder} is not a library in cmake/layers.txt")
    endif()
    target_link_libraries(${target} PRIVATE ${n})
  endforeach()
  target_link_libraries(${target} PRIVATE kavro_flags kavro_deps)
endfunction()

# kavro_engine: every library, for tests, tools and benchmarks that use the
# whole engine; kavro_d: the shared library for the host, exporting only the
# JNI entry points.
function(kavro_link_engine)
  get_property(comps GLOBAL PROPERTY KAVRO_COMPONENTS)
  set(objs)
  foreach(c ${comps})
    list(APPEND objs $<TARGET_OBJECTS:${c}>)
  endforeach()
  add_library(kavro_engine INTERFACE)
  target_link_libraries(kavro_engine INTERFACE ${comps} kavro_flags kavro_deps)
  add_library(kavro_d SHARED ${objs})
  target_link_libraries(kavro_d PRIVATE kavro_flags kavro_deps)
  set(exports_map ${CMAKE_SOURCE_DIR}/jni/exports/exports.map)
  target_link_options(kavro_d PRIVATE -Wl,--version-script=${exports_map})
  set_target_properties(kavro_d PROPERTIES LINK_DEPENDS ${exports_map})
endfunction()

# Yardsticks and fixture makers: the libraries that tests, fixture generators
# and benchmarks compare against or write with. The engine never links them.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(SPNG IMPORTED_TARGET spng)
pkg_check_modules(DEFLATE IMPORTED_TARGET libdeflate)
pkg_check_modules(LUA IMPORTED_TARGET lua5.4)
pkg_check_modules(ICU IMPORTED_TARGET icu-uc)
find_library(ETC1_LIB ETC1 PATHS /usr/lib/x86_64-linux-gnu/android NO_DEFAULT_PATH)
add_library(kavro_yardsticks INTERFACE)
target_link_libraries(kavro_yardsticks INTERFACE PkgConfig::PNG ZLIB::ZLIB JPEG::JPEG)
foreach(opt SPNG DEFLATE LUA ICU)
  if(${opt}_FOUND)
    target_link_libraries(kavro_yardsticks INTERFACE PkgConfig::${opt})
    target_compile_definitions(kavro_yardsticks INTERFACE KAVRO_HAVE_${opt}=1)
  endif()
endforeach()
if(ETC1_LIB)
  target_link_libraries(kavro_yardsticks INTERFACE ${ETC1_LIB})
  target_include_directories(kavro_yardsticks INTERFACE /usr/include/android)
  target_compile_definitions(kavro_yardsticks INTERFACE KAVRO_HAVE_ETC1=1)
endif()
