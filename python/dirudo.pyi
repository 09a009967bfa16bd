"""Type stubs for the dirudo extension module."""

from types import TracebackType
from typing import Callable, List, Literal, Optional, Type, TypedDict, TypeVar, Union

__all__ = ["Listener", "__version__"]
__version__: str

PermissionName = Literal["Microphone", "ScreenCapture", "Accessibility"]
PermissionStateName = Literal["Granted", "NotRequested", "Denied"]

class PermissionStatusEvent(TypedDict):
    kind: Literal["PermissionStatus"]
    permission: PermissionName
    status: PermissionStateName

class PermissionsGrantedEvent(TypedDict):
    kind: Literal["PermissionsGranted"]

class MeetingDetectedEvent(TypedDict):
    kind: Literal["MeetingDetected"]
    app: str
    pid: int

class MeetingUpdatedEvent(TypedDict):
    kind: Literal["MeetingUpdated"]
    app: str
    title: str

class MeetingEndedEvent(TypedDict):
    kind: Literal["MeetingEnded"]
    app: str

class RecordingStartedEvent(TypedDict):
    kind: Literal["RecordingStarted"]
    app: str

class RecordingEndedEvent(TypedDict):
    kind: Literal["RecordingEnded"]
    app: str

class RecordingReadyEvent(TypedDict):
    kind: Literal["RecordingReady"]
    app: str
    mixed_path: str
    others_path: str
    self_path: str

class CaptureStatusEvent(TypedDict):
    kind: Literal["CaptureStatus"]
    capture_kind: Literal["Audio", "Video"]
    capturing: bool

class ErrorEvent(TypedDict):
    kind: Literal["Error"]
    message: str

class SpeakerChangedEvent(TypedDict):
    kind: Literal["SpeakerChanged"]
    app: str
    speakers: List[str]

Event = Union[
    PermissionStatusEvent,
    PermissionsGrantedEvent,
    MeetingDetectedEvent,
    MeetingUpdatedEvent,
    MeetingEndedEvent,
    RecordingStartedEvent,
    RecordingEndedEvent,
    RecordingReadyEvent,
    CaptureStatusEvent,
    ErrorEvent,
    SpeakerChangedEvent,
]

_L = TypeVar("_L", bound="Listener")

class Listener:
    """Detect Teams / Zoom / Google Meet meetings and emit lifecycle events."""

    def __init__(self) -> None: ...
    def on(self, callback: Callable[[Event], object]) -> None: ...
    def auto_record(self) -> None: ...
    def record(self) -> None: ...
    def request_permissions(self) -> None: ...
    def set_sample_rate(self, hz: int) -> None: ...
    def set_output_dir(self, path: str) -> None: ...
    def start(self) -> None: ...
    def stop(self) -> None: ...
    def __enter__(self: _L) -> _L: ...
    def __exit__(
        self,
        _exc_type: Optional[Type[BaseException]],
        _exc_val: Optional[BaseException],
        _exc_tb: Optional[TracebackType],
    ) -> Literal[False]: ...
