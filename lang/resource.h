/* Resource ids shared by the program and the language libraries (setupenglish.dll, setupgerman.dll).
   Included by the .rc scripts and by C++ code, so it holds #defines only. */
#ifndef ORVEX_LANG_RESOURCE_H
#define ORVEX_LANG_RESOURCE_H

/* ---- String table ------------------------------------------------------------------------------------
   Every entry is at most 255 characters. Tokens that the program replaces are named per entry; an entry
   marked "printf" is used as a format and its conversions must stay exactly as listed. */

/* Titles */
#define IDS_SETUP_TITLE                 2900 /* wizard caption ("Orvex" -> AppName), message box title */
#define IDS_UNINSTALL_TITLE             2901 /* uninstall caption ("Orvex" -> product name), box title */

/* Installation wizard: heading and sub-heading of each step */
#define IDS_STEP_INSTALLDIR_TITLE       2902 /* also the folder browser's title; no "|" */
#define IDS_STEP_INSTALLDIR_SUBTITLE    2903
#define IDS_STEP_LICENSE_TITLE          2904
#define IDS_STEP_LICENSE_SUBTITLE       2905
#define IDS_STEP_COPY_TITLE             2906
#define IDS_STEP_COPY_SUBTITLE          2907
#define IDS_STEP_WELCOME_TITLE          2912 /* "<text>" || AppName " " AppVersion: ends with a blank */
#define IDS_STEP_WELCOME_SUBTITLE       2913
#define IDS_STEP_ADV_TITLE              2914 /* $PROG -> AppName */
#define IDS_STEP_ADV_SUBTITLE           2915 /* $PROG -> advertised product */
#define IDS_STEP_STARTMENU_TITLE        2916
#define IDS_STEP_STARTMENU_SUBTITLE     2917
#define IDS_STEP_FINISH_TITLE           2918
#define IDS_STEP_FINISH_SUBTITLE        2919 /* $PROG -> AppName */
#define IDS_STEP_DATAFOLDER_TITLE       2920 /* product hook pages */
#define IDS_STEP_DATAFOLDER_SUBTITLE    2921
#define IDS_STEP_USAGETYPE_TITLE        2922
#define IDS_STEP_USAGETYPE_SUBTITLE     2923

/* Copy page status texts (control 201) */
#define IDS_COPY_PREPARING              2908 /* reserved */
#define IDS_COPY_RUNNING                2909
#define IDS_COPY_REGISTERING            2910 /* reserved */
#define IDS_COPY_COMPLETE               2911

/* Removal wizard */
#define IDS_STEP_UNINSTALL_TITLE        2932 /* feedback page */
#define IDS_STEP_UNINSTALL_SUBTITLE     2933
#define IDS_STEP_REMOVEOPTIONS_TITLE    2934
#define IDS_STEP_REMOVEOPTIONS_SUBTITLE 2935
#define IDS_STEP_REMOVAL_TITLE          2936
#define IDS_STEP_REMOVAL_SUBTITLE       2937
#define IDS_REMOVAL_DONE_HEADING        2938
#define IDS_REMOVAL_DONE_ALLDATA        2939 /* removal page control 202 after removing all data */
#define IDS_REMOVAL_REFUSED_HEADING     2940 /* wizard heading when the recorded folder was refused */
#define IDS_REMOVAL_REFUSED             2941 /* $PROGRAM, $DIR; removal page control 202; followed by 2960-2964 */
#define IDS_REMOVAL_INCOMPLETE_HEADING  2942 /* wizard heading when recorded files stayed (in use) */
#define IDS_REMOVAL_INCOMPLETE          2943 /* $PROGRAM; removal page control 202; followed by the files, one a line */

/* Why a folder is refused as installation folder: appended to 2941 or 2991 */
#define IDS_FOLDER_NOT_FULL             2960
#define IDS_FOLDER_ROOT                 2961
#define IDS_FOLDER_LINK                 2962
#define IDS_FOLDER_SYSTEM               2963
#define IDS_FOLDER_NOT_NORMALISED       2964 /* removal only: recorded in another form than setup stores */

/* Product hooks */
#define IDS_COPY_EARLIER_SETTINGS       2950 /* printf: one %s, the earlier program folder; Yes = copy */
#define IDS_USAGE_MISC_CHOICES          2951 /* combo list, three fields split at "|" (index 0, 1, 2) */
#define IDS_EARLIER_VERSION_HINT5       3013 /* directory page control 202, version 5 hook */
#define IDS_EARLIER_VERSION_HINT6       3014 /* directory page control 202, version 6 hook */
#define IDS_DATAFOLDER_DELETE_WARNING   3010 /* $PROGRAM, $DIR; followed directly by 3011 */
#define IDS_DATAFOLDER_DELETE_QUESTION  3011 /* $PROGRAM, $DIR; Yes = delete the data folder */

/* Configuration and installation main routine */
#define IDS_LANGUAGE_SUFFIX             2980 /* key suffix of setup.cfg and the advertisement file */
#define IDS_ERR_ACTIVESYNC              2983
#define IDS_LANGUAGE_NUMBER             2984 /* decimal: 49 selects LIZENZ.TXT, 12 LICENSEFR.TXT */
#define IDS_ERR_SETUPCFG                2985
#define IDS_ERR_CHECKDLL                2986
#define IDS_ERR_INSTALLDIR              2990 /* the directory page's entry is not a full path */
#define IDS_ERR_INSTALLDIR_REFUSED      2991 /* $DIR; followed directly by one of 2961-2963 */
#define IDS_ERR_INIKEY                  2982 /* $KEY: setup.cfg's IniKey cannot name a product key */
#define IDS_ERR_NOROOM                  2970 /* $DIR, $NEEDED, $FREE: the drive lacks room for the payload */
#define IDS_JOURNAL_UNDONE              2971 /* $PROGRAM: an interrupted installation was undone (one sentence) */
#define IDS_JOURNAL_DAMAGED             2972 /* $PROGRAM: an interrupted installation's journal was not followed */
#define IDS_JOURNAL_BUSY                2973 /* $PROGRAM: another installation or removal is copying now */
#define IDS_INSTALL_CANCEL_QUESTION     2987 /* Yes = go on with the installation, No = cancel */
#define IDS_EXTRACT_RETRY               2988 /* $FILE, $PROGRAM; Yes = retry, No = stop copying */
#define IDS_UNINSTALL_CONFIRM           2989 /* $PROGRAM; Yes = remove */
#define IDS_OVERWRITE_QUESTION          2992 /* printf: one %s, question text or entry name; Yes = replace */
#define IDS_OVERWRITE_TITLE             2993
#define IDS_INSTALL_DONE                2994 /* $PROGRAM */
#define IDS_FEEDBACK_PROMPT             2995 /* mail dialog title: the text before the first "|" */
#define IDS_UNINSTALL_CANCEL_QUESTION   2997 /* Yes = go on with the removal, No = cancel */
#define IDS_UNINSTALL_SHORTCUT          2998 /* $PROGRAM; a file name: none of \ / : * ? " < > | ; */
#define IDS_FINISH_BUTTON               3000 /* caption of Cancel on the last step */
#define IDS_REMOVE_DATA_WARNING         3008 /* $PROGRAM, $DIR; followed directly by 3009 */
#define IDS_REMOVE_DATA_QUESTION        3009 /* $PROGRAM, $DIR; Yes = remove all data */

/* Command actions */
#define IDS_ADMIN_ADDPRINTER_DONE       3300
#define IDS_ADMIN_REMOVEPRINTER_DONE    3301
#define IDS_WRITEREG_FAILED             3302
#define IDS_WRITEREG_DONE               3303

/* Message boxes */
#define IDS_DEFAULT_MSGBOX_TITLE        10001 /* title of a box shown without one */

/* ---- Dialog templates --------------------------------------------------------------------------------
   Pages are child dialogs (DS_CONTROL | WS_CHILD, no caption, no border) no larger than the wizard's page
   area (control 914 of the wizard frame). */
#define IDD_WIZARD                      10702 /* wizard frame of installation and removal */
#define IDD_PAGE_WELCOME                2001  /* welcome and installation type */
#define IDD_PAGE_INSTALLDIR             2002  /* installation directory */
#define IDD_PAGE_LICENSE                2003  /* licence agreement */
#define IDD_PAGE_COPY                   2004  /* copying files */
#define IDD_PAGE_STARTMENU              2005  /* program group and desktop shortcut */
#define IDD_PAGE_ADVERTISE              2006  /* advertisement */
#define IDD_PAGE_FINISH                 2009  /* finish picture and text */
#define IDD_PAGE_DATAFOLDER             2010  /* product hooks: data folder */
#define IDD_PAGE_USAGETYPE              2011  /* product hooks: usage type */
#define IDD_PAGE_FEEDBACK               2013  /* removal: feedback text and mail button */
#define IDD_PAGE_REMOVEOPTIONS          2014  /* removal: program only or all data */
#define IDD_PAGE_REMOVAL                2015  /* removal: progress */
#define IDD_MAIL                        2090  /* mail dialog (popup) */

/* ---- Control ids -------------------------------------------------------------------------------------
   Control ids named by the dialogs' users. */

/* Wizard frame (IDD_WIZARD) */
#define IDC_WIZ_HEADING                 666  /* heading text, white background */
#define IDC_WIZ_SUBHEADING              667  /* sub-heading text, white background */
#define IDC_WIZ_ICON                    916  /* header icon (SS_ICON static) */
#define IDC_WIZ_HEADER                  915  /* white header band; its lower edge places the upper line */
#define IDC_WIZ_PAGEAREA                914  /* page area: hidden frame, only its rectangle is used */
#define IDC_WIZ_SPARE                   901  /* static text, hidden at run time */
#define IDC_WIZ_BACK                    148  /* "< Back" */
#define IDC_WIZ_NEXT                    149  /* "Next >", the default button */
#define IDC_WIZ_CANCEL                  2    /* Cancel (IDCANCEL); "Finish" on the last page */

/* Pages. The same few numbers recur with a role per page (see README.md, "Dialogs"). The label of an entry
   field carries the field's id + IDC_COMPANION, so that a rule hiding the field hides its label too. */
#define IDC_COMPANION                   55000
#define IDC_PAGE_BUTTON                 101  /* Print, Browse, the advertisement's address */
#define IDC_PAGE_SEND                   110  /* feedback page: send by mail */
#define IDC_PAGE_TEXT                   201  /* licence text, directory field, status text, description */
#define IDC_PAGE_TEXT2                  202  /* directory hint, feedback field, removal done text */
#define IDC_PAGE_CHECK                  301  /* licence agreement, desktop shortcut */
#define IDC_PAGE_RADIO1                 401  /* first radio button of a page's group ... */
#define IDC_PAGE_RADIO2                 402
#define IDC_PAGE_RADIO3                 403
#define IDC_PAGE_RADIO4                 404
#define IDC_PAGE_RADIO5                 405  /* ... fifth */
#define IDC_PAGE_CHOICE                 501  /* usage type page: drop-down list */
#define IDC_PAGE_TEASER1                650  /* advertisement: large headline */
#define IDC_PAGE_TEASER2                651  /* advertisement: second headline; finish page: closing text */
#define IDC_PAGE_PROGRESS               901  /* copy and removal pages: placeholder of the progress bar */
#define IDC_PAGE_PICTURE                2070 /* finish page: static text turned into the picture */

/* Mail dialog (IDD_MAIL) */
#define IDC_MAIL_TO                     1001 /* receiver, read-only */
#define IDC_MAIL_FROM                   1002
#define IDC_MAIL_SUBJECT                1003
#define IDC_MAIL_BODY                   1004 /* multi-line */
#define IDC_MAIL_STATUS                 1005 /* status line */
#define IDC_MAIL_SEND                   1009 /* send button, the default button */

#endif
