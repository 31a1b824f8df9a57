#pragma once

#include "base/result.hpp"

/// The codes the update commands answer with; the page has a text for each "UPDATE_..." code.
namespace updater::code {

inline constexpr base::Code BUSY{"UPDATE_BUSY"};
inline constexpr base::Code CONFIG_INVALID{"UPDATE_CONFIG_INVALID"};
inline constexpr base::Code CHECK_FAILED{"UPDATE_CHECK_FAILED"};
inline constexpr base::Code NOT_AVAILABLE{"UPDATE_NOT_AVAILABLE"};
inline constexpr base::Code CHANNEL_MISMATCH{"UPDATE_CHANNEL_MISMATCH"};
inline constexpr base::Code LOCATION_INVALID{"UPDATE_LOCATION_INVALID"};
inline constexpr base::Code PENDING_OPERATIONS{"UPDATE_PENDING_OPERATIONS"};
inline constexpr base::Code DOWNLOAD_FAILED{"UPDATE_DOWNLOAD_FAILED"};
inline constexpr base::Code BACKUP_FAILED{"UPDATE_BACKUP_FAILED"};
inline constexpr base::Code INSTALL_FAILED{"UPDATE_INSTALL_FAILED"};
inline constexpr base::Code ROLLBACK_FAILED{"UPDATE_ROLLBACK_FAILED"};
/// Raised by the admission word when a wallet command comes during an install.
inline constexpr base::Code IN_PROGRESS{"UPDATE_IN_PROGRESS"};
/// The update data lock or the host's state mutex is poisoned.
inline constexpr base::Code CORE_UNAVAILABLE{"CORE_UNAVAILABLE"};
/// The install task ended abnormally.
inline constexpr base::Code NATIVE_TASK_FAILED{"NATIVE_TASK_FAILED"};

}  // namespace updater::code
