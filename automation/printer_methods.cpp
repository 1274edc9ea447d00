// Receipt printer methods.
#include "ravelink.h"

STDMETHODIMP Ravelink::Inicia_Printer_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ModoGaveta_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::AcionaGaveta_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeTexto_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::GeraResumoXML_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ViaApenasLojaXML_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ViaLojaConsumidorXML_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeEnderecoConsumidorXML_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ValorPagoXML_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeXML_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeImagem_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::Status_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::StatusGaveta_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::StatusGuilhotina_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConfigCabec_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::WriteChavesConversorINI_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::GetChavesConversorINI_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::CarregaBMPMemoria_Pelmo(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeBMPMemoria_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConfigCodePageAuto_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::regEnterFinal_Pelmo(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::Consulta_UltimaImpressao_Pelmo(BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ImprimeCheque_Pelmo(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR Arg6, BSTR* retorno)
{
    return E_NOTIMPL;
}
