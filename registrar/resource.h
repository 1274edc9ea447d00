// Resource ids of the registrar.
#pragma once

#define IDI_REGRAVELINK 101
#define IDD_MAINDIALOG 107

#define IDC_REGISTER_BUTTON 1001
#define IDC_VERSION_LABEL 1002
#define IDC_UNREGISTER_BUTTON 1003
#define IDC_LOG_LIST 1007
