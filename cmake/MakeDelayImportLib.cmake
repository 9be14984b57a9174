# Writes a delay-import library for one system DLL (cmake -P): every function that the
# toolchain's import library IMPORT_LIB names, resolved by the DLL's loading on its first call
# instead of at process start. Variables: NM, DLLTOOL, IMPORT_LIB, DLL (file name), OUTPUT.
execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
endif()
# The functions are the text symbols of the import stubs (data exports have only an __imp_
# symbol: a program importing one of them fails to link, as it must with a delayed DLL).
string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@]*" stubs "${symbols}")
set(def "LIBRARY ${DLL}\nEXPORTS\n")
foreach(stub IN LISTS stubs)
  string(REGEX REPLACE "^[0-9a-f]+ T " "" name "${stub}")
  string(APPEND def "${name}\n")
endforeach()
set(def_file ${OUTPUT}.def)
file(WRITE ${def_file} "${def}")
execute_process(COMMAND ${DLLTOOL} --input-def ${def_file} --dllname ${DLL} --output-delaylib ${OUTPUT}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}")
endif()
