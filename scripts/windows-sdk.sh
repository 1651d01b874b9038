#!/usr/bin/env bash
# Restores the WebView2 SDK for the Windows build with the machine's .NET SDK into
# .tools/nuget/packages, and prints the package's folder. A rerun with the package present is a
# no-op.
set -euo pipefail
cd "$(dirname "$0")/.."

project=host/windows-sdk/webview2-sdk.csproj
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\([^"]*\)".*/\1/p' "$project")
folder=$PWD/.tools/nuget/packages/microsoft.web.webview2/$version
if [[ ! -f $folder/build/native/include/WebView2.h ]]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "setup: the .NET SDK (dotnet) is needed to restore the WebView2 SDK" >&2
    exit 1
  fi
  echo "setup: restoring the WebView2 SDK $version" >&2
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project" --packages "$PWD/.tools/nuget/packages" --verbosity quiet >&2
fi
echo "$folder"
