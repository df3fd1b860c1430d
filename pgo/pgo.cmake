# Profile-guided release builds. A key's work is small, but it runs on cold
# caches (the terminal and the shell have run since the last key), so where
# its code lies matters as much as how much of it runs: trained on typing,
# GCC packs the code a key runs together and moves the rest away.
#
# The release build makes an instrumented copy of the program in its own
# build directory (pgo/instrumented), runs train.cpp over it, and compiles
# the program with the profile that wrote. The profile's file names are made
# relative to each build directory, so the two builds find the same files.
# A change rebuilds the instrumented copy and trains again; the objects it
# touches are compiled with the new profile, the others keep theirs.

option(TARVO_PGO "Release builds with GCC are profile-guided" ON)
# Set only for the instrumented copy: where it writes its profile.
set(TARVO_PGO_GENERATE "" CACHE PATH "internal: profile directory of an instrumented build")
mark_as_advanced(TARVO_PGO_GENERATE)

set(tarvo_pgo_dir ${CMAKE_BINARY_DIR}/pgo)

if(TARVO_PGO_GENERATE)
  add_compile_options(-fprofile-generate=${TARVO_PGO_GENERATE}
                      -fprofile-prefix-path=${CMAKE_BINARY_DIR})
  add_link_options(-fprofile-generate=${TARVO_PGO_GENERATE})
elseif(TARVO_PGO AND CMAKE_BUILD_TYPE STREQUAL "Release"
       AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT TARVO_SANITIZE)
  include(ExternalProject)
  set(profile ${tarvo_pgo_dir}/profile)
  set(instrumented ${tarvo_pgo_dir}/instrumented)
  ExternalProject_Add(tarvo_instrumented
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${instrumented}
    PREFIX ${tarvo_pgo_dir}/external
    CMAKE_ARGS
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
      -DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}
      -DCMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}
      -DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}
      -DTARVO_TESTS=OFF -DTARVO_BENCH=OFF -DTARVO_PGO=OFF
      -DTARVO_PGO_GENERATE=${profile}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target tarvo
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${instrumented}/src/tarvo
    INSTALL_COMMAND "")

  add_executable(tarvo_train ${CMAKE_CURRENT_LIST_DIR}/train.cpp)

  add_custom_command(OUTPUT ${tarvo_pgo_dir}/trained
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${profile} ${tarvo_pgo_dir}/work
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tarvo_pgo_dir}/work
    COMMAND tarvo_train ${instrumented}/src/tarvo ${tarvo_pgo_dir}/work
    COMMAND ${CMAKE_COMMAND} -E touch ${tarvo_pgo_dir}/trained
    DEPENDS tarvo_instrumented ${instrumented}/src/tarvo tarvo_train
    COMMENT "Training the instrumented tarvo for the profile-guided build"
    VERBATIM)
  add_custom_target(tarvo_profile DEPENDS ${tarvo_pgo_dir}/trained)

  # What the training never ran is optimised for size and kept apart, so
  # that the code a key runs lies close together; a file it never reached
  # has no profile, which is no fault.
  add_compile_options(-fprofile-use=${profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                      -Wno-missing-profile)
  set(TARVO_PGO_USE ON)
endif()

# Every target made under `dir` is compiled after the training.
function(tarvo_pgo_after_training dir)
  if(NOT TARVO_PGO_USE)
    return()
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      add_dependencies(${target} tarvo_profile)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tarvo_pgo_after_training(${subdir})
  endforeach()
endfunction()
