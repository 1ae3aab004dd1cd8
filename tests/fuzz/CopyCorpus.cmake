# cmake -DFROM=<committed corpus> -DTO=<scratch corpus> -DARTIFACTS=<crash dir> -P CopyCorpus.cmake
file(REMOVE_RECURSE "${TO}")
file(MAKE_DIRECTORY "${TO}" "${ARTIFACTS}")
file(GLOB seeds "${FROM}/*")
file(COPY ${seeds} DESTINATION "${TO}")
