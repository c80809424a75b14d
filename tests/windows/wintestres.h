/* Dialog templates and control ids of the window framework's test resource library (wintestres.dll). */
#ifndef WINTESTRES_H
#define WINTESTRES_H

/* Dialog templates */
#define IDD_BASIC 100    /* one of every control kind, OK, Cancel, help buttons, placeholders */
#define IDD_NOFOCUS 101  /* control 800 asks the dialog manager not to set the focus */
#define IDD_PLAIN 102    /* an edit field and OK, no Cancel button */
#define IDD_DATA 110     /* the data dialog: entries, radio group, check boxes, lists, push buttons */
#define IDD_PAGE 120     /* a child page (WS_CHILD, DS_CONTROL) with its own radio group and entry */
#define IDD_HUGE 130     /* larger than any desktop */
#define IDD_FOCUS 140    /* first-control focus rules */

/* IDD_BASIC */
#define IDC_EDIT 201
#define IDC_CHECK 202
#define IDC_RADIO1 203
#define IDC_RADIO2 204
#define IDC_LIST 205
#define IDC_DROPLIST 206
#define IDC_DROPCOMBO 207
#define IDC_SCROLL 208
#define IDC_BLACKRECT 209
#define IDC_GRAYRECT 210
#define IDC_LABEL 211
#define IDC_MULTILIST 212
#define IDC_APPLY 300
#define IDC_OTHERHELP 0xFFFC

/* IDD_NOFOCUS */
#define IDC_INITMARK 800

/* IDD_DATA */
#define IDC_NAME 201
#define IDC_NAME_LABEL 55201 /* companion of IDC_NAME */
#define IDC_FOLDER 202
#define IDC_NOTES 203        /* multi-line */
#define IDC_CITY 204
#define IDC_CITY_LABEL 55204 /* companion of IDC_CITY */
#define IDC_OPT1 211
#define IDC_OPT2 212
#define IDC_OPT3 213
#define IDC_FLAG1 221
#define IDC_FLAG2 222
#define IDC_PLACEHOLDER 231  /* black rectangle: becomes a list box */
#define IDC_CHOICE 232       /* drop-down list */
#define IDC_COMBO 233        /* drop-down combo */
#define IDC_MULTI 234        /* multiple-selection list box */
#define IDC_GREYHOLDER 235   /* grey rectangle: becomes a list box */
#define IDC_STATIC 240
#define IDC_PUSH 301
#define IDC_BROWSE 302
#define IDC_UNBOUND 303

/* IDD_PAGE */
#define IDC_PAGE_OPT1 251
#define IDC_PAGE_OPT2 252
#define IDC_PAGE_EDIT 253
#define IDC_PAGE_EDIT_LABEL 55253

/* IDD_FOCUS */
#define IDC_FOCUS_STATIC 401
#define IDC_FOCUS_DISABLED 402
#define IDC_FOCUS_RADIO 403
#define IDC_FOCUS_HIDDEN 404
#define IDC_FOCUS_EDIT 405

#endif
