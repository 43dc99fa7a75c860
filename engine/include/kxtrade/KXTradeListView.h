/* The screenless list view a host hands to ListOrder, ListArbiOrder and ListArbiOPI, made and read
   through the library. The engine only fills views that live in its own image, so a host of the
   shared library makes its views here and reads back what the engine wrote.

   Plain C, usable from C and C++. A handle names a view from KXTD_CreateListView until
   KXTD_DestroyListView; every other call refuses null, stale and unknown handles with -1 and
   never writes through them. Texts are GBK, as the engine wrote them. The calls may come from any
   thread; a view is never destroyed while the engine is filling it. No call throws. */
#pragma once

#ifdef __cplusplus
#include "kxtrade/KXTradeTypes.h"
extern "C" {
#else
typedef void* HWND;
#ifndef KXTRADE_API
#define KXTRADE_API
#endif
#endif

/* A new empty view: its handle; null when out of memory. */
KXTRADE_API HWND KXTD_CreateListView(void);

/* Frees a view made by KXTD_CreateListView (waiting for a filler working on it): 0; -1 when the
   handle names no view made here (null, already destroyed, or not made by this call). */
KXTRADE_API int KXTD_DestroyListView(HWND list);

/* Removes every row: 0; -1 when the handle names no view. */
KXTRADE_API int KXTD_ClearListView(HWND list);

/* The number of rows; -1 when the handle names no view. */
KXTRADE_API int KXTD_GetListRowNum(HWND list);

/* The number of text columns of a row (0-based); -1 when the handle names no view or there is no
   such row. */
KXTRADE_API int KXTD_GetListColumnNum(HWND list, int row);

/* A cell's text: returns its length in bytes (without the terminating NUL), so size = length + 1
   holds it whole. With size > 0 it copies at most size - 1 bytes, cut so that no two-byte GBK
   character is split, and a NUL; bytes after that NUL are left alone. With size 0 it writes
   nothing (text may be null) and only returns the length. -1 when the handle names no view, there
   is no such row or column, size is negative, or text is null with size > 0. */
KXTRADE_API int KXTD_GetListItemText(HWND list, int row, int column, char* text, int size);

/* A row's item data (the record the filler attached, e.g. a KXTD_Order): returns its size in
   bytes and copies it whole when size is at least that; a smaller buffer receives nothing, since
   a part of a record is no record. With size 0 data may be null. -1 when the handle names no
   view, there is no such row, size is negative, or data is null with size > 0. */
KXTRADE_API int KXTD_GetListItemData(HWND list, int row, void* data, int size);

#ifdef __cplusplus
}
#endif
