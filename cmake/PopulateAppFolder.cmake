# Copies the run-time files beside an executable folder:
#   cmake -DSRC=<source root> -DQM=<compiled catalogue> -DDEST=<folder> -P PopulateAppFolder.cmake
file(MAKE_DIRECTORY ${DEST}/static ${DEST}/local ${DEST}/locale ${DEST}/scripts ${DEST}/plugins)
file(COPY ${SRC}/pages/static/ DESTINATION ${DEST}/static)
file(COPY ${SRC}/pages/local/ DESTINATION ${DEST}/local)
file(COPY ${SRC}/src/resources/scripts/ DESTINATION ${DEST}/scripts)
if(EXISTS ${QM})
  file(COPY ${QM} DESTINATION ${DEST}/locale)
endif()
