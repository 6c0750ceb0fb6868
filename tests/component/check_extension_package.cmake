# Fails unless ARCHIVE lists exactly the files of FOLDER, each at its path
# relative to the folder (so manifest.json is at the root).
cmake_minimum_required(VERSION 3.16)
if(NOT EXISTS "${ARCHIVE}")
  message(FATAL_ERROR "${ARCHIVE} was not built")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${ARCHIVE}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${ARCHIVE} cannot be read as an archive")
endif()
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" entries "${listing}")
list(FILTER entries EXCLUDE REGEX "/$")  # directory entries, if any
list(SORT entries)
file(GLOB_RECURSE files RELATIVE "${FOLDER}" "${FOLDER}/*")
list(SORT files)
if(NOT "manifest.json" IN_LIST entries)
  message(FATAL_ERROR "${ARCHIVE} has no manifest.json at its root: ${entries}")
endif()
if(NOT entries STREQUAL files)
  message(FATAL_ERROR "${ARCHIVE} holds [${entries}] but the folder holds [${files}]")
endif()
