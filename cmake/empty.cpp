// The module is made of its folders' static libraries; this unit only gives CMake a source.
