@echo off
echo Quz Notes was set up > setup_done.txt
