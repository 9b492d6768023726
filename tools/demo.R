# Shows what the installed korvel can do on this machine.
library(korvel)
cat("korvel build information:\n")
str(.Call(korvel:::korvel_build_info))
cat("\nStatus names:\n")
print(.Call(korvel:::korvel_status_names))
