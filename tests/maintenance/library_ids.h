#pragma once

#include <string>

// Identifiers the folder library gives these library paths.
namespace keepframe::testing {

inline const std::string kTripsImg1 = "FA98098C-138A-3FD4-3190-9E3EB50BB41B/L0/001";   // Trips/IMG_1.JPG
inline const std::string kRootImg0 = "C60A7964-56EB-B1E1-72B6-4B6F5008E486/L0/001";    // IMG_0.JPG
inline const std::string kFamilyImg2 = "DBC3D3A0-323B-10B1-E7D3-2AB6D4655802/L0/001";  // Family/IMG_2.JPG
inline const std::string kTripsImg3 = "546EBF84-72DB-CEC1-553C-988C392FD356/L0/001";   // Trips/IMG_3.JPG
inline const std::string kTripsImg4 = "D0B981AB-E588-7D57-0CE0-8C016D3B2366/L0/001";   // Trips/IMG_4.JPG

}  // namespace keepframe::testing
