// Resource ids of the wizard fixture's own test page.
#pragma once
#define IDD_TESTPAGE 5001
#define IDC_TEST_ENTRY 300
#define IDC_TEST_ENABLE 301
#define IDC_TEST_LABEL 302
