// SAT device methods.
#include "ravelink.h"

STDMETHODIMP Ravelink::AtivarSAT(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ComunicarCertificadoICPBRASIL(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::EnviarDadosVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::CancelarUltimaVenda(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConsultarSAT(BSTR Arg1, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::TesteFimAFim(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConsultarStatusOperacional(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConsultarNumeroSessao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ConfigurarInterfaceDeRede(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::AssociarAssinatura(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::AtualizarSoftwareSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::ExtrairLogs(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::BloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::DesbloquearSAT(BSTR Arg1, BSTR Arg2, BSTR* retorno)
{
    return E_NOTIMPL;
}

STDMETHODIMP Ravelink::TrocarCodigoDeAtivacao(BSTR Arg1, BSTR Arg2, BSTR Arg3, BSTR Arg4, BSTR Arg5, BSTR* retorno)
{
    return E_NOTIMPL;
}
