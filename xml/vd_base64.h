/* vd_base64.h: the base64 codec of the XML library (RFC 4648 alphabet, "="
 * padding, a line feed after every 72 characters). Both functions are
 * exported with C linkage; the buffers they return are malloc'ed and belong
 * to the caller. Thread-safe: they share only read-only tables. */
#ifndef VD_BASE64_H
#define VD_BASE64_H

#if defined(_WIN32)
#define VDXML_API __declspec(dllexport)
#else
#define VDXML_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The base64 text of length bytes, NUL-terminated; "" for 0 bytes. NULL when
 * length is negative or memory runs out. */
VDXML_API char* base64_encode(const unsigned char* bytes, int length);

/* The bytes of a NUL-terminated base64 text (NULL counts as ""); blanks
 * (space, tab, line feed, carriage return) are skipped. NULL when the count of
 * other characters is not a multiple of 4; *length (when not NULL) is set
 * only on success. Zero bytes come back as a valid buffer. */
VDXML_API unsigned char* base64_decode(const char* text, int* length);

#ifdef __cplusplus
}
#endif

#endif /* VD_BASE64_H */
