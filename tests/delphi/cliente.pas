{ A point-of-sale client as Delphi programs are written, built with Free Pascal's own COM runtime:
  late binding through a Variant (CreateOleObject), interface casts with "as" and Supports, and early
  binding through the unit imported from Ravelink.tlb. Runs against the registered class with the
  stand-in SAT and printer libraries beside it.

  Prints one line per check ("ok ..." or "FAIL ..."), then SENTINEL, and ends with the number of
  failed checks as its exit code. }
program cliente;

{$mode delphi}
{$codepage utf8}
{$apptype console}

uses
  Windows, SysUtils, Variants, ActiveX, ComObj, RavelinkLib_1_0_TLB;

const
  ProgId = 'Ravelink.dll.object';
  Versao = '2,1,0,0';
  Codigo = '12345678';
  ConsultaOk = '|08000|SAT em operação|0000|';
  VendaOk = '|06000|0000|Emitido com sucesso + conteúdo notas.||||';
  Venda = '<CFe><infCFe versaoDadosEnt="0.08"><det nItem="1"><prod><xProd>Pão de queijo</xProd>' +
    '<vUnCom>2.50</vUnCom></prod></det><total/></infCFe></CFe>';
  Agradecimento = 'Obrigado pela preferência, volte sempre! Ação nº 1';

var
  Failures: Integer = 0;

procedure Check(Ok: Boolean; const Name: string; const Detail: UnicodeString = '');
begin
  if Ok then
    WriteLn('ok   ', Name)
  else
  begin
    Inc(Failures);
    // The detail goes out as UTF-8 bytes whatever the console's code page.
    WriteLn('FAIL ', Name, ': ', UTF8Encode(Detail));
  end;
end;

procedure CheckText(const Expected, Actual: UnicodeString; const Name: string);
begin
  Check(Expected = Actual, Name, 'expected "' + Expected + '", got "' + Actual + '"');
end;

// Starts with Session and the rest of the expected reply.
procedure CheckReply(const Actual: UnicodeString; Session: Integer; const Rest: UnicodeString;
  const Name: string);
var
  Head: UnicodeString;
begin
  Head := UnicodeString(IntToStr(Session)) + Rest;
  Check(Copy(Actual, 1, Length(Head)) = Head, Name, 'expected "' + Head + '...", got "' + Actual + '"');
end;

procedure Failed(const Name: string; E: Exception);
var
  Detail: UnicodeString;
begin
  Detail := UnicodeString(E.ClassName + ': ' + E.Message);
  if E is EOleSysError then
    Detail := Detail + UnicodeString(Format(' (HRESULT %.8x)', [EOleSysError(E).ErrorCode]));
  Check(False, Name, Detail);
end;

// Late binding: the object held in Variants, methods called by name.
procedure LateBinding;
var
  V, Copia, Outra: Variant;
  S: UnicodeString;
begin
  try
    V := CreateOleObject(ProgId);
    CheckText(Versao, V.ObterSenhaRavelink_dll, 'late: ObterSenhaRavelink_dll');
    CheckReply(V.ConsultarSAT('31'), 31, ConsultaOk, 'late: ConsultarSAT with an accented reply');
    S := V.EnviarDadosVenda('32', Codigo, Venda);
    CheckReply(S, 32, VendaOk, 'late: EnviarDadosVenda');

    // Two copies of the Variant are two references to the one object.
    Copia := V;
    CheckReply(Copia.ConsultarSAT('33'), 33, ConsultaOk, 'late: through a copy of the Variant');
    Outra := Copia;
    CheckText(Versao, Outra.ObterSenhaRavelink_dll, 'late: through a second copy');
    Copia := Unassigned;
    Outra := Unassigned;
    CheckReply(V.ConsultarSAT('34'), 34, ConsultaOk, 'late: the original after the copies are gone');
  except
    on E: Exception do Failed('late binding', E);
  end;
end;

// A second object while the first lives; a third is refused while two are alive.
procedure SecondObjectAndNoThird;
var
  Primeiro, Segundo, Terceiro: Variant;
begin
  try
    Primeiro := CreateOleObject(ProgId);
    Segundo := CreateOleObject(ProgId);
    CheckReply(Segundo.ConsultarSAT('35'), 35, ConsultaOk, 'second object');
    CheckText(Versao, Primeiro.ObterSenhaRavelink_dll, 'first object beside the second');
    try
      Terceiro := CreateOleObject(ProgId);
      Check(False, 'third object refused', 'a third object was created');
    except
      // CreateOleObject asks for an in-process or a local server: after the factory's refusal
      // the runtime may look for a local server too and report the class as not registered.
      on E: EOleSysError do
        Check((E.ErrorCode = HRESULT(E_ACCESSDENIED)) or (E.ErrorCode = HRESULT(REGDB_E_CLASSNOTREG)),
          'third object refused', UnicodeString(Format('HRESULT %.8x', [E.ErrorCode])));
    end;
    Segundo := Unassigned;
    Terceiro := CreateOleObject(ProgId);
    CheckText(Versao, Terceiro.ObterSenhaRavelink_dll, 'a new object once one is released');
  except
    on E: Exception do Failed('second object', E);
  end;
end;

// "IUnknown(V) as IDispatch" with only V held.
procedure CastOfTheVariant;
var
  V: Variant;
  D: IDispatch;
begin
  try
    V := CreateOleObject(ProgId);
    D := IUnknown(V) as IDispatch;
    Check(D <> nil, 'IUnknown(V) as IDispatch');
    CheckText(Versao, OleVariant(D).ObterSenhaRavelink_dll, 'call through the cast');
  except
    on E: Exception do Failed('IUnknown(V) as IDispatch', E);
  end;
end;

// "U as IDispatch" with U held beside V.
procedure CastOfAnInterface;
var
  V: Variant;
  U: IUnknown;
  D: IDispatch;
begin
  try
    V := CreateOleObject(ProgId);
    U := V;
    D := U as IDispatch;
    Check(D <> nil, 'U as IDispatch');
    CheckReply(OleVariant(D).ConsultarSAT('36'), 36, ConsultaOk, 'call through U as IDispatch');
  except
    on E: Exception do Failed('U as IDispatch', E);
  end;
end;

procedure SupportsCalls;
var
  V: Variant;
  D: IDispatch;
  R: IRavelink;
  P: IPersist;
begin
  try
    V := CreateOleObject(ProgId);
    Check(Supports(IUnknown(V), IDispatch, D), 'Supports(IUnknown(V), IDispatch, D)');
    Check(Supports(IUnknown(V), IRavelink, R), 'Supports(IUnknown(V), IRavelink, R)');
    if R <> nil then
      CheckText(Versao, R.ObterSenhaRavelink_dll, 'call through the interface Supports gave');
    // Interfaces the class does not have are still not offered.
    Check(not Supports(IUnknown(V), IPersist, P), 'Supports(IUnknown(V), IPersist) is false');
  except
    on E: Exception do Failed('Supports', E);
  end;
end;

// Early binding: the interface imported from the type library, called through its vtable.
procedure EarlyBinding;
var
  R, Outra: IRavelink;
  D: IDispatch;
  U: IUnknown;
  S: WideString;
begin
  try
    R := CoRavelinkClass.Create;
    CheckText(Versao, R.ObterSenhaRavelink_dll, 'early: ObterSenhaRavelink_dll');
    CheckReply(R.ConsultarSAT('37'), 37, ConsultaOk, 'early: ConsultarSAT');
    S := R.EnviarDadosVenda('38', Codigo, Venda);
    CheckReply(S, 38, VendaOk, 'early: EnviarDadosVenda');
    CheckText('OK', R.ImprimeTexto_Pelmo(Agradecimento), 'early: ImprimeTexto_Pelmo with accents');
    CheckText('GAVETA FECHADA', R.StatusGaveta_Pelmo, 'early: StatusGaveta_Pelmo');

    // Several casts in one routine: each leaves a hidden reference until the routine ends.
    D := R as IDispatch;
    Check(D <> nil, 'early: R as IDispatch');
    Outra := R as IRavelink;
    Check(Outra <> nil, 'early: R as IRavelink after another cast');
    U := Outra as IUnknown;
    Check(U = (R as IUnknown), 'early: one identity through every cast');
    CheckText(Versao, Outra.ObterSenhaRavelink_dll, 'early: call through the second cast');
    CheckText(Versao, OleVariant(D).ObterSenhaRavelink_dll, 'early: late call through the first cast');

    // The dispatch interface of the type library, on the same object.
    CheckReply(IRavelinkDisp(D).ConsultarSAT('39'), 39, ConsultaOk, 'early: through the dispinterface');
  except
    on E: Exception do Failed('early binding', E);
  end;
end;

// A failure HRESULT reaches a Delphi program as an exception: a text too long for its buffer.
procedure MethodFailure;
var
  R: IRavelink;
  V: Variant;
  Longo: WideString;
begin
  try
    R := CoRavelinkClass.Create;
    Longo := StringOfChar('9', 200);
    try
      R.ConsultarSAT(Longo);
      Check(False, 'early: oversize argument raises', 'no exception');
    except
      on E: EOleException do
        Check(E.ErrorCode = HRESULT(E_FAIL), 'early: oversize argument raises',
          UnicodeString(Format('HRESULT %.8x', [E.ErrorCode])));
      on E: ESafecallException do
        Check(False, 'early: oversize argument raises', 'a safecall exception without its HRESULT');
    end;
    CheckText(Versao, R.ObterSenhaRavelink_dll, 'early: the object works on after the failure');
    R := nil;

    V := CreateOleObject(ProgId);
    try
      V.ConsultarSAT(Longo);
      Check(False, 'late: oversize argument raises', 'no exception');
    except
      on E: EOleSysError do
        Check(E.ErrorCode = HRESULT(E_FAIL), 'late: oversize argument raises',
          UnicodeString(E.ClassName + Format(' HRESULT %.8x', [E.ErrorCode])));
    end;
    CheckText(Versao, V.ObterSenhaRavelink_dll, 'late: the object works on after the failure');
  except
    on E: Exception do Failed('method failure', E);
  end;
end;

begin
  LateBinding;
  SecondObjectAndNoThird;
  CastOfTheVariant;
  CastOfAnInterface;
  SupportsCalls;
  EarlyBinding;
  MethodFailure;
  WriteLn('SENTINEL');
  ExitCode := Failures;
end.
