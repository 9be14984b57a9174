# zorvex_delay_load(target dll...): the target loads each named system DLL on the first call
# of one of its functions instead of at process start. GNU ld has no delay-load switch: the
# target gets its own directory of delay-import libraries with the system libraries' names,
# searched before the toolchain's, so that every -l<name> of its link line (its own, its
# libraries', the compiler's defaults) takes the delayed form.
set(ZORVEX_DELAY_IMPORT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/MakeDelayImportLib.cmake)

function(zorvex_delay_load target)
  set(dir ${CMAKE_BINARY_DIR}/delayimp/${target})
  set(outputs)
  foreach(name IN LISTS ARGN)
    find_library(ZORVEX_IMPORT_LIB_${name} NAMES lib${name}.a REQUIRED NO_CACHE)
    set(output ${dir}/lib${name}.a)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DDLLTOOL=${CMAKE_DLLTOOL}
              -DIMPORT_LIB=${ZORVEX_IMPORT_LIB_${name}} -DDLL=${name}.dll -DOUTPUT=${output}
              -P ${ZORVEX_DELAY_IMPORT_SCRIPT}
      DEPENDS ${ZORVEX_IMPORT_LIB_${name}} ${ZORVEX_DELAY_IMPORT_SCRIPT}
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target}_delay_imports DEPENDS ${outputs})
  add_dependencies(${target} ${target}_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${outputs})
endfunction()
