; The tune player of the DOS tune programs, for any 8086-class PC.
;
; Assembled with `nasm -f bin` into exactly 412 bytes, the same in every tune program. The image
; builder puts it 16 bytes into the load module (the entry point is its first byte, CS:IP =
; 0000:0010h) and appends the data area: "DATA", the 200-byte stack, the work cells and the
; tune block. The player finds that area through its one relocated word, the paragraph of the
; data segment (the immediate of the first instruction); everything else is position-fixed.
;
; The player clears the screen and shows the banner (when the block asks for it), plays the
; note records on the PC speaker through timer channel 2, and ends with status 0 after the last
; pass, or with the code of a key that waits on standard input after a tone (when AbortFlag is
; set). Its time unit is a busy loop calibrated against the user timer tick (INT 1Ch), which is
; hooked only for the one to two ticks that takes. The cells the hook shares with the main flow
; sit in the code segment, so the hook reaches them through CS alone.
;
; On a processor so fast that more than 7FFFh calibration rounds fit into one tick, the count
; stops at 7FFFh: the unit becomes FFFEh iterations, the longest a 16-bit count allows, instead
; of wrapping round to a tiny or zero count. A block with NoteCount 0 plays passes of no notes;
; one with BannerFlag 1 and no banner lines clears the screen and prints nothing.

        cpu     8086
        bits    16
        org     0x10

; The data segment starts at load-module paragraph 1Ah; offsets below are within it.
DATA_PARAGRAPH  equ 0x1A
DATA_TAG        equ 0x0C            ; "DATA", never read
STACK_TOP       equ 0xD8            ; the 200-byte stack lies at 10h..D7h
UnitCount       equ 0xD8            ; word
RepeatCounter   equ 0xDA            ; byte
FirstNote       equ 0xDB            ; word: offset of the first note record in this segment
BLOCK           equ 0xDF            ; the tune block
BannerFlag      equ BLOCK + 7
BannerLineCount equ BLOCK + 8
AbortFlag       equ BLOCK + 9
RepeatFlag      equ BLOCK + 10
RepeatCount     equ BLOCK + 11
NoteCount       equ BLOCK + 12
BannerLines     equ BLOCK + 14

TICK_VECTOR     equ 0x1C * 4        ; INT 1Ch in the interrupt table at 0000:0000

PlayTune:
        mov     ax, DATA_PARAGRAPH  ; the relocated word
        mov     ds, ax
        cli
        mov     ss, ax
        mov     sp, STACK_TOP
        sti
        cld

        mov     al, [RepeatCount]
        mov     [RepeatCounter], al
        mov     si, BannerLines
        cmp     byte [BannerFlag], 1
        jne     .first_note_found
        call    DrawBanner
.first_note_found:
        mov     [FirstNote], si

.pass:
        mov     di, [NoteCount]
        test    di, di
        jz      .pass_done
        mov     si, [FirstNote]
        push    ds
        pop     es                  ; ES:SI walks the records, kept normalised

.note:
        mov     bx, [es:si]         ; SetTone: channel 2, low then high byte, mode 3
        mov     al, 0xB6
        out     0x43, al
        mov     al, bl
        out     0x42, al
        mov     al, bh
        out     0x42, al

        in      al, 0x61            ; SpeakerOn
        or      al, 0x03
        out     0x61, al

        mov     bx, [es:si+2]
        call    WaitUnits

        in      al, 0x61            ; SpeakerOff
        and     al, 0xFC
        out     0x61, al

        cmp     byte [AbortFlag], 0
        je      .pause
        mov     ah, 0x0B            ; KeyWaiting
        int     0x21
        test    al, al
        jz      .pause
        mov     ah, 0x07            ; ReadKeyNoEcho
        int     0x21
        jmp     short ExitProgram   ; the key's code is the exit status

.pause:
        mov     bx, [es:si+4]
        call    WaitUnits

        ; Step to the next record and fold the offset into the segment, so the walk goes on
        ; across 64 KiB boundaries.
        add     si, 6
        mov     ax, si
        mov     cl, 4
        shr     ax, cl
        mov     bx, es
        add     bx, ax
        mov     es, bx
        and     si, 0x0F

        dec     di
        jnz     .note

.pass_done:
        mov     al, 0
        cmp     byte [RepeatFlag], 0
        je      ExitProgram
        dec     byte [RepeatCounter]
        jnz     .pass

ExitProgram:                        ; AL = exit status
        mov     ah, 0x4C
        int     0x21

; Clears the screen, puts the cursor at row 8 and prints the banner lines. Returns in SI the
; byte after the last line's "$". A line ends at its first "$" within 81 bytes, or 81 bytes on.
DrawBanner:
        mov     ax, 0x0600          ; ClearScreen: scroll the whole window up
        mov     bh, 0x07
        xor     cx, cx
        mov     dx, 0x184F
        int     0x10
        mov     ah, 0x02            ; SetCursor: page 0, row 8, column 0
        xor     bh, bh
        mov     dx, 0x0800
        int     0x10

        push    ds
        pop     es
        mov     bl, [BannerLineCount]
.line:
        test    bl, bl
        jz      .done
        mov     dx, si              ; PrintDollarText
        mov     ah, 0x09
        int     0x21
        mov     di, si
        mov     cx, 81
        mov     al, '$'
        repne   scasb               ; DI: past the "$", or 81 bytes on
        mov     si, di
        dec     bl
        jmp     short .line
.done:
        ret

; Waits BX units (at most 1000), calibrating the unit first if that has not been done.
WaitUnits:
        cmp     byte [cs:Calibrated], 0xFF
        je      .calibrated
        call    CalibrateUnit
.calibrated:
        cmp     bx, 1000
        jb      .capped
        mov     bx, 1000
.capped:
        test    bx, bx
        jz      .done
.unit:
        call    UnitDelay
        dec     bx
        jnz     .unit
.done:
        ret

; One unit: UnitCount turns of an empty loop.
UnitDelay:
        mov     cx, [UnitCount]
        jcxz    .done
.spin:
        loop    .spin
.done:
        ret

; Counts the 110-iteration rounds that fit into one whole tick period and makes the unit twice
; that many iterations.
CalibrateUnit:
        push    ax
        push    es
        mov     word [UnitCount], 110
        mov     byte [cs:Calibrated], 0

        xor     ax, ax
        mov     es, ax
        cli
        mov     ax, [es:TICK_VECTOR]
        mov     [cs:SavedTickVector], ax
        mov     ax, [es:TICK_VECTOR+2]
        mov     [cs:SavedTickVector+2], ax
        mov     word [es:TICK_VECTOR], TickHookFirst
        mov     [es:TICK_VECTOR+2], cs
        sti

.round:
        call    UnitDelay
        cmp     word [cs:CalibrationRounds], 0x7FFF
        jae     .counted
        inc     word [cs:CalibrationRounds]   ; one instruction: indivisible for the hook
.counted:
        cmp     byte [cs:Calibrated], 0xFF
        jne     .round

        cli
        mov     ax, [cs:SavedTickVector]
        mov     [es:TICK_VECTOR], ax
        mov     ax, [cs:SavedTickVector+2]
        mov     [es:TICK_VECTOR+2], ax
        sti

        mov     ax, [cs:CalibrationRounds]
        shl     ax, 1
        mov     [cs:CalibrationRounds], ax
        mov     [UnitCount], ax
        pop     es
        pop     ax
        ret

; First tick: start counting from here and take the next tick with the second stage.
; Runs with interrupts off (we were reached by INT 1Ch).
TickHookFirst:
        mov     word [cs:CalibrationRounds], 0
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        mov     word [TICK_VECTOR], TickHookSecond
        pop     ax
        pop     ds
        jmp     far [cs:SavedTickVector]

; Second tick: one whole tick period has been counted.
TickHookSecond:
        mov     byte [cs:Calibrated], 0xFF
        jmp     far [cs:SavedTickVector]

; The cells shared with the tick hook close the player, zero in the file: Calibrated at player
; offset 405, CalibrationRounds at 406, SavedTickVector (offset, segment) at 408.
PLAYER_SIZE equ 412
SHARED_CELLS equ 7
%if ($ - $$) > PLAYER_SIZE - SHARED_CELLS
%error "the player has outgrown its 412 bytes"
%endif
        times PLAYER_SIZE - SHARED_CELLS - ($ - $$) db 0
Calibrated:             db 0
CalibrationRounds:      dw 0
SavedTickVector:        dw 0, 0
