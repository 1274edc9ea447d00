// The class, interface and type library ids of "Ravelink.dll.object", generated from Ravelink.idl.
#pragma once

#include "Ravelink_h.h"

#define CLSID_Ravelink CLSID_RavelinkClass
#define IID_Ravelink IID_IRavelink
#define LIBID_Ravelink LIBID_RavelinkLib

#define RAVELINK_PROGID "Ravelink.dll.object"
