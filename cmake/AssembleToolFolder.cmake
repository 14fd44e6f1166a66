# Assembles the tool folder next to the binaries from the template in tool/.
# cmake -DSOURCE=<template> -DDEST=<tool folder> -P AssembleToolFolder.cmake
#
# System.ini and the configurations in Config/ belong to the station once they are in the tool
# folder: the program writes them (the current configuration's name, the Parameter page's Save).
# They are copied only when missing or when the template's copy is newer, so a rebuild keeps
# what the station stored. Every other file is copied on every build.
if(NOT SOURCE OR NOT DEST)
  message(FATAL_ERROR "AssembleToolFolder.cmake needs SOURCE and DEST")
endif()
file(GLOB_RECURSE template_files LIST_DIRECTORIES false RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name IN LISTS template_files)
  set(from "${SOURCE}/${name}")
  set(to "${DEST}/${name}")
  if((name STREQUAL "System.ini" OR name MATCHES "^Config/") AND EXISTS "${to}"
     AND NOT "${from}" IS_NEWER_THAN "${to}")
    continue()
  endif()
  get_filename_component(folder "${to}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${from}" "${to}")
endforeach()
