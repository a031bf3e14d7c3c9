// The Java support classes as a jar compiled into tovarin-pack, so that the tool puts
// them into every payload even where no installed jar lies beside it. Empty when the
// build had no Java compiler.
#pragma once

#include <cstddef>

extern const unsigned char kBuiltInSupportJar[];
extern const size_t kBuiltInSupportJarSize;
