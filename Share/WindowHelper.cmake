# IsInternetConnected asks WinINet.
target_link_libraries(share PUBLIC wininet)
