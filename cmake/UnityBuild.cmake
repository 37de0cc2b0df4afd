# Unity builds for CI: with -DCMAKE_UNITY_BUILD=ON each target compiles its
# sources in batches of CMAKE_UNITY_BUILD_BATCH_SIZE files, one compiler run
# per batch. Most of a file's compile time is parsing the standard library,
# so a batch costs little more than its largest file; developers keep one
# file per compile unless they ask for this.
#
# Every source goes into a batch, so a file-local name (in an anonymous
# namespace, static, or a macro) must not be one that another file of its
# target uses for something else: a name a file keeps to itself says what
# it is in that file, a helper two files need lives in a shared header, and
# a macro is undefined at the end of the file that defines it. For the same
# reason a source opens no namespace to the files after it with a
# using-directive, and keeps no helper that takes arguments of any type under
# a name another file's helper has: it would take that file's calls.
#
# GCC warns of a class whose member's type has internal linkage when the
# class is defined in a header, where each includer would get its own type;
# in a batch every source is an included file, so it would warn of classes
# that sources keep to themselves.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
