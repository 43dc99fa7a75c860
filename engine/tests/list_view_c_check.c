/* The list-view calls as a C host uses them: the header compiles as C and the calls link. */
#include <stddef.h>

#include "kxtrade/KXTradeListView.h"

/* 0 when a view made from C behaves; otherwise the number of the step that failed. */
int KxListViewFromC(void) {
  char text[4] = "xyz";
  HWND list = KXTD_CreateListView();
  if (list == NULL) return 1;
  if (KXTD_GetListRowNum(list) != 0) return 2;
  if (KXTD_GetListItemText(list, 0, 0, text, (int)sizeof text) != -1 || text[0] != 'x') return 3;
  if (KXTD_ClearListView(list) != 0) return 4;
  if (KXTD_DestroyListView(list) != 0) return 5;
  if (KXTD_GetListRowNum(list) != -1 || KXTD_DestroyListView(list) != -1) return 6;
  return 0;
}
