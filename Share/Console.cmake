# The debug console starts cmd.exe for the interactive user.
target_link_libraries(share PUBLIC wtsapi32 userenv)
