# Common flags and the helper that makes one library per layer folder.

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Signals raised inside guarded worker jobs are turned into exceptions.
add_compile_options(-fnon-call-exceptions)

if(VAD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(VAD_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(CMAKE_AUTOMOC OFF)

# vad_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
# Gives the target an include root of its own: a folder in the build tree that
# holds links to the named source folders and nothing else. Includes still read
# "layer/file.h", but only for the folders named here and those of the libraries
# the target links, so a file that reaches for a layer it does not link fails
# to compile.
function(vad_include_root target scope)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(MAKE_DIRECTORY ${root})
  # Links left from an earlier configure would widen the view again.
  file(GLOB stale LIST_DIRECTORIES true ${root}/*)
  foreach(link ${stale})
    file(REMOVE ${link})
  endforeach()
  foreach(folder ${ARGN})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# vad_add_layer(<name> [QT] [DEPS <lib>...] [PRIVATE_DEPS <lib>...] [EXCLUDE <file>...])
# Builds every .cpp of the calling folder (recursively) into library vad_<name>.
# The library publishes its own folder only; what it links (DEPS) adds theirs.
function(vad_add_layer name)
  cmake_parse_arguments(L "QT" "" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex ${L_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target vad_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs} ${hdrs})
    vad_include_root(${target} PUBLIC ${name})
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
    if(L_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    vad_include_root(${target} INTERFACE ${name})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()

# vad_add_test_folder(<layer> DEPS <libs...>): one GoogleTest executable per tests/ folder.
function(vad_add_test_folder layer)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target test_${layer})
  add_executable(${target} ${srcs})
  target_link_libraries(${target} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock vad_testmain)
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               LABELS ${layer})
endfunction()

# vad_copy_beside_program(<target> <file>...): copies data files of the calling
# folder next to the program (the build folder), where it looks for them.
function(vad_copy_beside_program target)
  set(copied)
  foreach(f ${ARGN})
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${f}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_CURRENT_SOURCE_DIR}/${f} ${PROJECT_BINARY_DIR}/${f}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
    list(APPEND copied ${PROJECT_BINARY_DIR}/${f})
  endforeach()
  add_custom_target(${target}_data DEPENDS ${copied})
  add_dependencies(${target} ${target}_data)
endfunction()
