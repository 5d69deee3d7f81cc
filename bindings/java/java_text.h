// java_text.h: conversion between the core's text (UTF-8, as other writers
// put it in files) and Java's UTF-16. Pure functions without JNI, so that
// they can be checked on their own. Nothing here fails: bytes that are no
// text decode to U+FFFD.
#ifndef VDJAVA_JAVA_TEXT_H
#define VDJAVA_JAVA_TEXT_H

#include <stddef.h>

#include <string>

namespace vdjava {

// Java's text to the core's. Pairs of surrogates become four-byte UTF-8, as
// every other writer stores them, so that names agree across languages; a
// lone surrogate keeps its three-byte form and U+0000 becomes C0 80, so that
// nothing is lost and the C string is not cut short.
std::string Utf16ToUtf8(const char16_t* text, size_t length);

// The core's text to Java's. Accepts standard UTF-8 and the forms Java's own
// modified UTF-8 writes (C0 80, surrogates as three-byte sequences); any
// other byte that does not start a well-formed sequence gives one U+FFFD.
std::u16string Utf8ToUtf16(const char* text, size_t length);

}  // namespace vdjava

#endif  // VDJAVA_JAVA_TEXT_H
