# Local date-times: wall-clock times that belong to no time zone.
#
# The library returns a local date-time as its wall-clock time in UTC, a
# zone without daylight saving, where every wall-clock time from 0000 to
# 9999 exists exactly once: it reads and writes back unchanged whatever the
# session's zone, and needs no work here. Only when a caller asks for
# another zone (parse_toml(local_tz = )) are the wall-clock times turned
# into instants of that zone, each by itself, by one rule:
#
# - a wall-clock time the zone shows once is that instant;
# - one it shows twice (the hour repeated when clocks go back) is the
#   earlier of the two instants;
# - one it skips (the hour lost when clocks go forward) is moved forward by
#   the length of the gap, as the clocks were, with a warning.

# The zone of a local date-time: "UTC" needs no conversion; "" is the
# session's zone.
check_local_tz <- function(local_tz) {
  if (!is.character(local_tz) || length(local_tz) != 1 || is.na(local_tz)) {
    arg_error("`local_tz` must be one time zone name, such as \"UTC\" (the default), ",
              "\"\" for the session's zone, or \"Europe/Paris\".")
  }
  local_tz
}

utc_zone <- function(zone) zone %in% c("UTC", "GMT", "Etc/UTC", "Etc/GMT", "UCT", "Zulu")

localize_times <- function(x, zone) {
  if (utc_zone(zone)) return(x)
  # The marked vectors are found and shifted natively, the shifts of all of
  # them worked out in one call here: walking or rebuilding a large result
  # in R costs more than the parse itself.
  vectors <- .Call(korvel_local_times, if (is.list(x)) x else list(x))
  if (length(vectors)) {
    wall <- floor(unlist(vectors, use.names = FALSE))
    .Call(korvel_set_local_times, vectors, zone_shifts(wall, zone), zone)
  }
  x
}

# The offset from UTC, in seconds, of `zone` at the whole seconds `t`: the
# wall-clock fields R shows there, read as UTC, less `t` (R does not report
# the offset of every zone, UTC's among them).
zone_offset <- function(t, zone) {
  lt <- as.POSIXlt(.POSIXct(t, tz = zone))
  off <- lt$gmtoff
  if (!is.null(off) && !anyNA(off[!is.na(t)])) return(as.double(off))
  lt$isdst <- rep(0L, length(t))
  lt$gmtoff <- NULL
  attr(lt, "tzone") <- "UTC"
  as.double(as.POSIXct(lt)) - t
}

# Whole wall-clock seconds (read as UTC) -> the shift to the instant in
# `zone` that shows them, by the rule at the top of this file. A day before
# and after brackets every change of offset near the time.
zone_shifts <- function(wall, zone) {
  before <- zone_offset(wall - 86400, zone)
  after <- zone_offset(wall + 86400, zone)
  fits_before <- zone_offset(wall - before, zone) == before
  fits_after <- zone_offset(wall - after, zone) == after
  shift <- ifelse(fits_after & (!fits_before | after > before), -after, -before)
  gap <- !fits_before & !fits_after
  if (any(gap, na.rm = TRUE)) {
    at <- .POSIXct(wall[which(gap)[1]], tz = "UTC")
    warning(structure(
      class = c("korvel_time_gap_warning", "korvel_warning", "warning", "condition"),
      list(message = paste0(
        sum(gap, na.rm = TRUE), " local date-time(s) fall in a gap of time zone \"",
        zone, "\" (such as ", format(at, "%Y-%m-%dT%H:%M:%S"),
        "), which its clocks skip: moved forward by the gap"),
        call = NULL, zone = zone)))
  }
  shift
}
