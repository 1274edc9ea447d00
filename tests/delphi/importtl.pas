{ Imports a type library into a Pascal unit, as Delphi's "Import Type Library" does.
    importtl <type library> <output folder>
  Writes <unit name>.pas into the output folder and prints the unit name. }
program importtl;

{$mode delphi}
{$apptype console}

uses
  Classes, SysUtils, typelib;

var
  UnitName, PackageSource, RegSource, Source: string;
  Dependencies: TStringList;
  Output: TStringList;
begin
  if ParamCount <> 2 then
  begin
    WriteLn(ErrOutput, 'usage: importtl <type library> <output folder>');
    Halt(2);
  end;
  Dependencies := TStringList.Create;
  Output := TStringList.Create;
  try
    try
      UnitName := '';
      Source := ImportTypelib(WideString(ParamStr(1)), UnitName, Dependencies, False, False, False,
        PackageSource, RegSource);
      if (UnitName = '') or (Source = '') then
        raise Exception.Create('nothing imported from ' + ParamStr(1));
      Output.Text := Source;
      Output.SaveToFile(IncludeTrailingPathDelimiter(ParamStr(2)) + UnitName + '.pas');
      WriteLn(UnitName);
    except
      on E: Exception do
      begin
        WriteLn(ErrOutput, 'importtl: ', E.Message);
        Halt(1);
      end;
    end;
  finally
    Output.Free;
    Dependencies.Free;
  end;
end.
