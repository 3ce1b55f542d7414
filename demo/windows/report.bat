@echo off
rem The example scenario's turn command: Kelvane starts it with the autosave's file name.
rem It notes the moment and the save in kelvane-report.txt, in the game's folder.
echo %DATE% %TIME% Kelvane started report.bat for %1>> kelvane-report.txt
