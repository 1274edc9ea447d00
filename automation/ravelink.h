// The automation class "Ravelink.dll.object": one dual interface of 39 text methods.
#pragma once

#include <windows.h>
#include <ole2.h>

#include "ravelink_ids.h"

// Process-wide state of the server frame.
extern HMODULE moduleHandle;
// Both counters are volatile LONG, the type the Win32 Interlocked functions take; as extern
// declarations they are defined in another translation unit of the server.
extern volatile LONG objectCount;
extern volatile LONG lockCount;

// Implements the generated IRavelink interface, which ravelink_ids.h brings in through
// Ravelink_h.h. It is final, so each override here is the last one; the vtable order comes from
// IRavelink, not from the order of these declarations.
struct Ravelink final : public IRavelink {
    // Starts at 1, so a new object already holds one reference, and its creator must give that up
    // with Release. It is a plain ULONG, not a volatile LONG like the counters above.
    ULONG refCount = 1;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* dispids) override;
    // Late-bound callers reach the methods below through Invoke, using the DISPIDs that
    // GetIDsOfNames gives for their names; early-bound callers go through the vtable.
    STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override;

    // The 39 methods, in the interface's order.
    STDMETHODIMP AtivarSAT(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno) override;
    // Every method takes its arguments as BSTR text and hands its answer back through retorno;
    // numeric arguments such as session numbers also arrive as text and are parsed by the
    // implementation.
    STDMETHODIMP ComunicarCertificadoICPBRASIL(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    // Arg3 is either the sale XML itself or, when it holds no '<', the path of a file that holds
    // it.
    STDMETHODIMP EnviarDadosVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    STDMETHODIMP CancelarUltimaVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno) override;
    // Takes the session number alone; unlike most SAT methods here, it asks for no activation
    // code.
    STDMETHODIMP ConsultarSAT(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP TesteFimAFim(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    STDMETHODIMP ConsultarStatusOperacional(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP ConsultarNumeroSessao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    STDMETHODIMP ConfigurarInterfaceDeRede(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    STDMETHODIMP AssociarAssinatura(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno) override;
    STDMETHODIMP AtualizarSoftwareSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP ExtrairLogs(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP BloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP DesbloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    // Arg3 is read as a number; Arg2, Arg4 and Arg5 are shown masked in the call log.
    STDMETHODIMP TrocarCodigoDeAtivacao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno) override;
    STDMETHODIMP ObterSenhaRavelink_dll(BSTR* retorno) override;
    STDMETHODIMP Inicia_Printer_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP ModoGaveta_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP AcionaGaveta_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ImprimeTexto_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP GeraResumoXML_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ViaApenasLojaXML_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ViaLojaConsumidorXML_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ImprimeEnderecoConsumidorXML_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ValorPagoXML_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP ImprimeXML_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP ImprimeImagem_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP Status_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP StatusGaveta_Pelmo(BSTR* retorno) override;
    STDMETHODIMP StatusGuilhotina_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ConfigCabec_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno) override;
    STDMETHODIMP WriteChavesConversorINI_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP GetChavesConversorINI_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP CarregaBMPMemoria_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno) override;
    STDMETHODIMP ImprimeBMPMemoria_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ConfigCodePageAuto_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP regEnterFinal_Pelmo(BSTR Arg1, BSTR* retorno) override;
    STDMETHODIMP Consulta_UltimaImpressao_Pelmo(BSTR* retorno) override;
    STDMETHODIMP ImprimeCheque_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR Arg6, BSTR* retorno) override;

};
