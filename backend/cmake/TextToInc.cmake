# Turns a text file into a C++ raw string constant: cmake -DINPUT= -DOUTPUT= -DNAME= -P TextToInc.cmake
file(READ ${INPUT} content)
string(FIND "${content}" ")__text__\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw-string delimiter")
endif()
file(WRITE ${OUTPUT}.tmp "static const char* const ${NAME} = R\"__text__(${content})__text__\";\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
