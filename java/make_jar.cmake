# Compiles the support classes and makes the jar reproducibly: the class files in name
# order, every entry with one fixed time, so the same sources give the same bytes.
# usage: cmake -DJAVAC=... -DJAR=... -DCLASSES=dir -DOUTPUT=jar -DSOURCES=a.java;b.java
#        [-DRELEASE9_SOURCES=c.java;...] -P make_jar.cmake
file(REMOVE_RECURSE "${CLASSES}")
execute_process(
  COMMAND "${JAVAC}" --release 8 -Xlint:-options -encoding UTF-8 -d "${CLASSES}" ${SOURCES}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "javac failed")
endif()
if(RELEASE9_SOURCES)
  execute_process(
    COMMAND "${JAVAC}" --release 9 -Xlint:-options -encoding UTF-8 -cp "${CLASSES}" -d "${CLASSES}" ${RELEASE9_SOURCES}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "javac failed")
  endif()
endif()
file(GLOB_RECURSE classes RELATIVE "${CLASSES}" "${CLASSES}/*.class")
list(SORT classes)
set(arguments "")
foreach(class IN LISTS classes)
  list(APPEND arguments -C "${CLASSES}" "${class}")
endforeach()
file(REMOVE "${OUTPUT}")
execute_process(
  COMMAND "${JAR}" --create --file "${OUTPUT}" --no-manifest --date=1980-01-01T00:00:02Z ${arguments}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "jar failed")
endif()
