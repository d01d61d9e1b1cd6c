attribute vec4 position;
attribute vec2 texposition;
uniform vec2 texelStep;
uniform mat4 kivo_Matrix;
varying vec2 blurCoordinates[13];
void main()
{
    gl_Position = kivo_Matrix * position;
    blurCoordinates[0] = texposition;
    blurCoordinates[1] = texposition + texelStep * 1.485;
    blurCoordinates[2] = texposition - texelStep * 1.485;
    blurCoordinates[3] = texposition + texelStep * 3.46506;
    blurCoordinates[4] = texposition - texelStep * 3.46506;
    blurCoordinates[5] = texposition + texelStep * 5.44522;
    blurCoordinates[6] = texposition - texelStep * 5.44522;
    blurCoordinates[7] = texposition + texelStep * 7.42556;
    blurCoordinates[8] = texposition - texelStep * 7.42556;
    blurCoordinates[9] = texposition + texelStep * 9.40613;
    blurCoordinates[10] = texposition - texelStep * 9.40613;
    blurCoordinates[11] = texposition + texelStep * 11.387;
    blurCoordinates[12] = texposition - texelStep * 11.387;
}
