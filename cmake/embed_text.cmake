# cmake -DINPUT=<file> -DOUTPUT=<file.cc> -DNAME=<symbol> -DNAMESPACE=<ns> -P embed_text.cmake
# Writes a C++ source defining `const char NAME[]` in NAMESPACE with the
# whole text of INPUT.
file(READ "${INPUT}" content)
string(FIND "${content}" ")mailsift_text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
     "// Made from ${INPUT} by cmake/embed_text.cmake.\nnamespace ${NAMESPACE} {\n"
     "extern const char ${NAME}[];\nconst char ${NAME}[] = R\"mailsift_text(${content})mailsift_text\";\n}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
