# cmake -P: writes OUT, a header defining ROTBENCH_PEER_INTERFACE, a hash of HEADER as the compiler
# reads it (every declaration that crosses between the program and the peer module, the standard
# library's layouts among them), and DEPFILE, the files it read. A module built against other
# declarations carries another hash, and the program refuses it before calling into it.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${CXX}" ${flags} -E -P -x c++ -MD -MF "${DEPFILE}" -MT "${OUT}" -include "${HEADER}" /dev/null
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot preprocess ${HEADER} for the peer interface's hash")
endif()
string(SHA256 hash "${text}")
string(SUBSTRING "${hash}" 0 16 hash)
# Written each time it runs, which is when a file it read changed: the sources that include it
# include those files too, and are compiled again anyway.
file(WRITE "${OUT}" "#define ROTBENCH_PEER_INTERFACE \"${hash}\"\n")
