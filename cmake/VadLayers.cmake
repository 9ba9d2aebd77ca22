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

# vad_add_layer(<name> [QT] [DEPS <lib>...] [PRIVATE_DEPS <lib>...] [EXCLUDE <file>...])
# Builds every .cpp of the calling folder (recursively) into library vad_<name>.
# The include root is the source tree, so includes read "layer/file.h".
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
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
    if(L_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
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
